// Scrolling base of the table control.
#include "grid/widgets/GxScrollControl.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPixmap>
#include <QStyleOptionFrame>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

// ---- scroll bar model ---------------------------------------------------------------------

TGxCustomScrollBar::TGxCustomScrollBar(TGxCustomScrollControl* owner) : FOwner(owner) {}

void TGxCustomScrollBar::SetKind(TScrollBarKind value) {
    FKind = value;
    FBarId = value;
    Refresh();
}

void TGxCustomScrollBar::SetAutoHide(bool value) {
    FAutoHide = value;
    // With AutoHide on the bar is shown only while Max is non-zero; with AutoHide off it is always
    // shown.
    SetVisible(FMax != 0 || !FAutoHide);
    Refresh();
}

void TGxCustomScrollBar::SetEnabled(bool value) {
    FEnabled = value;
    Refresh();
}

void TGxCustomScrollBar::SetMax(int value) {
    // Negative maxima become 0. An unchanged value returns at once, so neither Refresh nor the
    // position check below runs.
    value = std::max(value, 0);
    if (value == FMax)
        return;
    FMax = value;
    // Hidden only when AutoHide is on and one page covers the whole range: PageSize 10 with Max 8
    // hides the bar, while Max 12 shows it.
    SetVisible(!(FPageSize >= FMax && FAutoHide));
    Refresh();
    // Going through SetPosition means a shrinking range can scroll the owner's content, just as a
    // user scroll would.
    if (FPosition > FMax)
        SetPosition(FMax);
}

void TGxCustomScrollBar::SetPageSize(int value) {
    // A page of at least 1 keeps the window bar's page step above 0 and its range no wider than
    // Min..Max.
    value = std::max(value, 1);
    if (value == FPageSize)
        return;
    FPageSize = value;
    Refresh();
}

void TGxCustomScrollBar::SetPosition(int value) {
    // The old position is taken before clamping, so BarPositionChanged can ask the owner for the
    // pixel delta between the two positions.
    FOldPosition = FPosition;
    // Below Min gives Min, above Max gives Max, and the result is never negative. With Min 0 and
    // Max 50, a value of 70 becomes 50 and -3 becomes 0.
    FPosition = std::max(value < FMin ? FMin : std::min(value, FMax), 0);
    // Refresh runs even when the notice below is held back, so the window bar always shows the
    // model's position.
    Refresh();
    // EndUpdate only counts down and replays nothing, so a position set while an update is open
    // never moves the content later.
    if (FUpdateCount > 0 || FManualScroll || !FOwner || FPosition == FOldPosition)
        return;
    FOwner->BarPositionChanged(*this);
}

void TGxCustomScrollBar::SetVisible(bool value) {
    FVisible = value;
    Refresh();
}

void TGxCustomScrollBar::RequestScroll(TScrollCode code) {
    // The owner gets the current position as the track position and decides the new position
    // itself; with no owner a request is dropped.
    if (FOwner)
        FOwner->HandleScroll(FKind, code, FPosition);
}

void TGxCustomScrollBar::LineUp() {
    // LineUp also needs a position above 0. All four requests need Max of at least 1, so an empty
    // range sends nothing.
    if (FMax >= 1 && FPosition > 0)
        RequestScroll(scLineUp);
}

void TGxCustomScrollBar::LineDown() {
    if (FMax >= 1)
        RequestScroll(scLineDown);
}

void TGxCustomScrollBar::PageUp() {
    if (FMax >= 1)
        RequestScroll(scPageUp);
}

void TGxCustomScrollBar::PageDown() {
    if (FMax >= 1)
        RequestScroll(scPageDown);
}

QScrollBar* TGxScrollBar::Bar() const {
    // Before SetKind the id is -1, so a model that has no kind yet drives no window bar and its
    // Refresh does nothing.
    if (!Owner() || BarId() < 0)
        return nullptr;
    return Kind() == sbVertical ? Owner()->verticalScrollBar() : Owner()->horizontalScrollBar();
}

void TGxScrollBar::Refresh() {
    QScrollBar* bar = Bar();
    // FRefreshing stops a nested Refresh while this one is still setting up the window bar.
    if (FRefreshing || !bar)
        return;
    FRefreshing = true;
    // The blocker keeps these programmatic range and value changes from emitting the bar's
    // signals.
    const QSignalBlocker blocker(bar);
    // The window bar's maximum is the last first-visible position. With Max 100 and PageSize 20
    // the range is 0..81; when PageSize exceeds Max it collapses to Min..Min.
    bar->setRange(Min(), std::max(Min(), Max() - PageSize() + 1));
    bar->setPageStep(PageSize());
    // A single step below 1 would make the bar's arrows do nothing, so it is raised to 1.
    bar->setSingleStep(std::max(SmallChange(), 1));
    bar->setValue(Position());
    // The bar is enabled only with a non-empty range, an enabled model and an enabled owner;
    // changeEvent refreshes both bars when the owner's enabled state changes.
    bar->setEnabled(Max() > 0 && Enabled() && Owner()->isEnabled());
    const Qt::ScrollBarPolicy policy = Visible() ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff;
    // The policy is set only when it differs, so a Refresh that changes nothing about visibility
    // does not reset the policy.
    if (Kind() == sbVertical && Owner()->verticalScrollBarPolicy() != policy)
        Owner()->setVerticalScrollBarPolicy(policy);
    else if (Kind() == sbHorizontal && Owner()->horizontalScrollBarPolicy() != policy)
        Owner()->setHorizontalScrollBarPolicy(policy);
    FRefreshing = false;
}

// ---- scrolling control --------------------------------------------------------------------

TGxCustomScrollControl::TGxCustomScrollControl(QWidget* parent) : QAbstractScrollArea(parent) {
    // The control paints all of its client area itself.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    // Together with the opaque-paint attribute, Qt neither clears nor fills the viewport, so a
    // descendant must paint every pixel of it.
    viewport()->setAutoFillBackground(false);
}

// The base returns 0 for both directions, so a position change only runs BeforeScroll and
// AfterScroll; descendants return the pixel distance to move.
int TGxCustomScrollControl::HorzScrollDelta(int oldPosition, int newPosition) {
    Q_UNUSED(oldPosition);
    Q_UNUSED(newPosition);
    return 0;
}

int TGxCustomScrollControl::VertScrollDelta(int oldPosition, int newPosition) {
    Q_UNUSED(oldPosition);
    Q_UNUSED(newPosition);
    return 0;
}

void TGxCustomScrollControl::AfterScroll(TGxCustomScrollBar& bar) {
    Q_UNUSED(bar);
}

void TGxCustomScrollControl::BeforeScroll(TGxCustomScrollBar& bar) {
    Q_UNUSED(bar);
}

// A vertical bar moves content only in y and a horizontal bar only in x.
void TGxCustomScrollControl::BarPositionChanged(TGxCustomScrollBar& bar) {
    if (bar.Kind() == sbVertical) {
        const int dy = VertScrollDelta(bar.OldPosition(), bar.Position());
        ScrollContent(bar, 0, dy);
    } else {
        const int dx = HorzScrollDelta(bar.OldPosition(), bar.Position());
        ScrollContent(bar, dx, 0);
    }
}

void TGxCustomScrollControl::ScrollContent(TGxCustomScrollBar& bar, int dx, int dy) {
    BeforeScroll(bar);
    // Each direction has its own clip rectangle. An empty clip or a zero delta moves nothing, but
    // BeforeScroll and AfterScroll still run.
    const QRect& clip = bar.Kind() == sbVertical ? FVertClip : FHorzClip;
    if ((dx != 0 || dy != 0) && !clip.isEmpty()) {
        // With a clip 200 high, a dy of 250 leaves nothing in view, so the clip is repainted. A dy
        // of 40 moves 160 pixels with scroll, and Qt repaints the 40-pixel strip left uncovered.
        if (std::abs(dx) >= clip.width() || std::abs(dy) >= clip.height())
            viewport()->update(clip); // nothing stays in view: repaint instead of moving
        else
            viewport()->scroll(dx, dy, clip);
    }
    AfterScroll(bar);
}

void TGxCustomScrollControl::HandleScroll(TScrollBarKind kind, TScrollCode code, int trackPosition) {
    // The base ignores scroll requests; TGxScrollControl turns them into positions.
    Q_UNUSED(kind);
    Q_UNUSED(code);
    Q_UNUSED(trackPosition);
}

void TGxCustomScrollControl::FocusControl() {
    // Focus is set only when the control is not itself a top-level window.
    if (window() && window() != this)
        setFocus(Qt::OtherFocusReason);
}

void TGxCustomScrollControl::SelectNext(bool forward) {
    focusNextPrevChild(forward);
}

void TGxCustomScrollControl::PaintFrame(QPainter& canvas) {
    QStyleOptionFrame option;
    option.initFrom(this);
    // The frame covers the whole widget rectangle, uses the widget's frame width and is drawn
    // sunken.
    option.rect = rect();
    option.lineWidth = frameWidth();
    option.state |= QStyle::State_Sunken;
    style()->drawPrimitive(QStyle::PE_Frame, &option, &canvas, this);
}

bool TGxCustomScrollControl::event(QEvent* event) {
    if (event->type() == QEvent::Paint) {
        // Only the frame belongs to this window; the client area is the viewport's.
        if (frameWidth() > 0) {
            QPainter canvas(this);
            PaintFrame(canvas);
        }
        // Paint events on the control itself are consumed here and never reach
        // QAbstractScrollArea.
        return true;
    }
    return QAbstractScrollArea::event(event);
}

void TGxCustomScrollControl::scrollContentsBy(int dx, int dy) {
    // Content moves only through the bar models.
    Q_UNUSED(dx);
    // Qt calls this when a window bar's value changes. Ignoring it keeps the viewport from moving
    // on top of the move made through BarPositionChanged.
    Q_UNUSED(dy);
}

// ---- the grid's scrolling base ------------------------------------------------------------

TGxScrollControl::TGxScrollControl(QWidget* parent)
    : TGxCustomScrollControl(parent), FHorzScrollBar(this), FVertScrollBar(this),
      FRollShadow(new TRollShadow(this)) {
    // Setting the kinds gives each model its bar id, so from here on its Refresh drives the
    // matching window bar.
    FHorzScrollBar.SetKind(sbHorizontal);
    FVertScrollBar.SetKind(sbVertical);
    // Both window bars start hidden; a model's Refresh switches its bar on once that model is
    // Visible.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    FRollShadow->hide();
    // The first tick comes almost at once; RollTick then sets the interval from the roll distance.
    FRollTimer.setInterval(1);
    connect(&FRollTimer, &QTimer::timeout, this, [this] { RollTick(); });
    // User actions on a window bar go through BarAction into HandleScroll, so the models, not the
    // window bars, decide where the content stands.
    connect(horizontalScrollBar(), &QAbstractSlider::actionTriggered, this,
            [this](int action) { BarAction(sbHorizontal, action); });
    connect(verticalScrollBar(), &QAbstractSlider::actionTriggered, this,
            [this](int action) { BarAction(sbVertical, action); });
    // The connection is stored so the destructor can cut it before the members the lambda uses are
    // destroyed.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        FAppStateConnection =
            connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
                if (state != Qt::ApplicationActive)
                    StopRolling();
            });
}

TGxScrollControl::~TGxScrollControl() {
    disconnect(FAppStateConnection);
    FRollTimer.stop();
    // A viewport that still holds the mouse grab because of rolling gives it back.
    if (FRolling && QWidget::mouseGrabber() == viewport())
        viewport()->releaseMouse();
}

void TGxScrollControl::BarAction(TScrollBarKind kind, int action) {
    QScrollBar* bar = kind == sbVertical ? verticalScrollBar() : horizontalScrollBar();
    TScrollCode code;
    switch (action) {
    case QAbstractSlider::SliderSingleStepAdd:
        code = scLineDown;
        break;
    case QAbstractSlider::SliderSingleStepSub:
        code = scLineUp;
        break;
    case QAbstractSlider::SliderPageStepAdd:
        code = scPageDown;
        break;
    case QAbstractSlider::SliderPageStepSub:
        code = scPageUp;
        break;
    case QAbstractSlider::SliderToMinimum:
        code = scTop;
        break;
    case QAbstractSlider::SliderToMaximum:
        code = scBottom;
        break;
    case QAbstractSlider::SliderMove:
        code = scThumbTrack;
        break;
    default:
        // Actions without a scroll code, such as SliderNoAction, are ignored.
        return;
    }
    // The slider position is the track position; only the thumb codes use it.
    HandleScroll(kind, code, bar->sliderPosition());
    // The model decides where the bar stands.
    const TGxScrollBar& model = kind == sbVertical ? FVertScrollBar : FHorzScrollBar;
    // The thumb is put back where the model stands, within the window bar's range, so a refused or
    // clamped move does not leave the thumb somewhere else.
    bar->setSliderPosition(std::clamp(model.Position(), bar->minimum(), bar->maximum()));
}

void TGxScrollControl::HandleScroll(TScrollBarKind kind, TScrollCode code, int trackPosition) {
    TGxScrollBar& bar = kind == sbVertical ? FVertScrollBar : FHorzScrollBar;
    // Line moves use SmallChange and page moves use LargeChange, and each case records its kind
    // with NoteScroll. Codes without a case, such as scEndScroll, change nothing.
    int target = bar.Position();
    switch (code) {
    case scLineUp:
        target -= bar.SmallChange();
        bar.NoteScroll(snLine);
        break;
    case scLineDown:
        target += bar.SmallChange();
        bar.NoteScroll(snLine);
        break;
    case scPageUp:
        target -= bar.LargeChange();
        bar.NoteScroll(snPage);
        break;
    case scPageDown:
        target += bar.LargeChange();
        bar.NoteScroll(snPage);
        break;
    case scThumbPosition:
    case scThumbTrack:
        target = trackPosition;
        bar.NoteScroll(snThumb);
        break;
    case scTop:
        target = 0;
        bar.NoteScroll(snTopBottom);
        break;
    case scBottom:
        target = bar.Max();
        bar.NoteScroll(snTopBottom);
        break;
    default:
        return;
    }
    // The target is at least 0 and at most the last first-visible position. With Max 100 and
    // PageSize 20, scBottom's target of 100 becomes 81. SetPosition then clamps to Min..Max.
    target = std::max(target, 0);
    if (target > bar.Max() - bar.PageSize())
        target = bar.Max() - bar.PageSize() + 1;
    bar.SetPosition(target);
    auto& handler = kind == sbVertical ? OnVerticalScroll : OnHorizontalScroll;
    // Handlers get the position after all clamping, not the requested target.
    if (handler)
        handler(this, bar.Position());
}

void TGxScrollControl::DoMouseWheel(bool down, Qt::KeyboardModifiers modifiers) {
    // Holding Ctrl turns each notch into a page move instead of a line move.
    const bool page = modifiers & Qt::ControlModifier;
    if (down)
        page ? FVertScrollBar.PageDown() : FVertScrollBar.LineDown();
    else
        page ? FVertScrollBar.PageUp() : FVertScrollBar.LineUp();
}

void TGxScrollControl::wheelEvent(QWheelEvent* event) {
    if (!FMouseWheelEnabled) {
        // With the wheel switched off, the event goes to the base class unchanged.
        TGxCustomScrollControl::wheelEvent(event);
        return;
    }
    // One step per notch of 120, whatever the platform's lines per notch; fine-grained wheels
    // add up to whole notches.
    FWheelRest += event->angleDelta().y();
    // Positive angle moves up. Two events of 60 add up to one line up; one event of -240 gives two
    // lines down. What remains below a notch is kept for the next event.
    while (FWheelRest >= 120) {
        FWheelRest -= 120;
        DoMouseWheel(false, event->modifiers());
    }
    while (FWheelRest <= -120) {
        FWheelRest += 120;
        DoMouseWheel(true, event->modifiers());
    }
    event->accept(); // handled here: no wheel event reaches the control's users
}

// ---- rolling ------------------------------------------------------------------------------

QCursor TGxScrollControl::RollCursor(int id) {
    // Up and down arrow heads around a dot; the directed cursors keep one head.
    QPixmap picture(32, 32);
    // The picture starts transparent, so only the heads and the dot are visible; the white pen
    // outlines the black shapes.
    picture.fill(Qt::transparent);
    QPainter canvas(&picture);
    canvas.setRenderHint(QPainter::Antialiasing, false);
    canvas.setPen(QPen(Qt::white, 1));
    canvas.setBrush(Qt::black);
    const QPolygon up({QPoint(16, 5), QPoint(22, 11), QPoint(10, 11)});
    const QPolygon down({QPoint(16, 27), QPoint(22, 21), QPoint(10, 21)});
    // 4005 leaves out the up head and 4004 leaves out the down head; any other id, 4003 included,
    // draws both.
    if (id != 4005)
        canvas.drawPolygon(up);
    if (id != 4004)
        canvas.drawPolygon(down);
    canvas.drawEllipse(QRect(13, 13, 6, 6));
    canvas.end();
    // The hotspot sits on the dot in the middle of the 32 by 32 picture.
    return QCursor(picture, 16, 16);
}

void TGxScrollControl::StartRolling(const QPoint& localPoint) {
    // The origin is in viewport coordinates, the frame UpdateRolling measures in. Distance and
    // direction start at 0, so nothing scrolls until the mouse moves.
    FRollOrigin = localPoint;
    FRollDistance = 0;
    FRollDirection = 0;
    FRolling = true;
    FRollShadow->ShowAt(viewport()->mapToGlobal(localPoint));
    viewport()->setCursor(RollCursor(4003));
    FRollTimer.setInterval(1);
    FRollTimer.start();
    // With the mouse grabbed, moves and the release still reach the viewport when the pointer
    // leaves it.
    viewport()->grabMouse();
}

void TGxScrollControl::UpdateRolling(const QPoint& localPoint) {
    // Only vertical distance counts, with 5 pixels either way as a dead zone. With the origin at y
    // 100, the mouse at y 92 gives -8, so the content scrolls up.
    FRollDistance = localPoint.y() - FRollOrigin.y();
    if (FRollDistance < -5) {
        viewport()->setCursor(RollCursor(4004));
        FRollDirection = -1;
    } else if (FRollDistance <= 5) {
        viewport()->setCursor(RollCursor(4003));
        FRollDirection = 0;
    } else {
        viewport()->setCursor(RollCursor(4005));
        FRollDirection = 1;
    }
}

void TGxScrollControl::StopRolling() {
    // The early return lets release, press, ungrab, focus loss and deactivation all call this
    // without harm.
    if (!FRolling)
        return;
    FRolling = false;
    FRollDirection = 0;
    FRollTimer.stop();
    FRollShadow->hide();
    viewport()->unsetCursor();
    if (QWidget::mouseGrabber() == viewport())
        viewport()->releaseMouse();
}

void TGxScrollControl::RollTick() {
    // Someone else took the mouse: rolling cannot be ended by a release any more.
    if (QWidget::mouseGrabber() != viewport() && QWidget::mouseGrabber() != nullptr) {
        StopRolling();
        return;
    }
    // The further the mouse is from the origin, the faster the ticks: 30 pixels gives 70 ms, and
    // 99 pixels or more gives 1 ms. The new interval applies from the next tick.
    FRollTimer.setInterval(std::max(1, 100 - std::abs(FRollDistance)));
    // Ticks scroll through LineUp and LineDown, so they take the same path as any other line
    // request.
    if (FRollDirection < 0)
        FVertScrollBar.LineUp();
    else if (FRollDirection > 0)
        FVertScrollBar.LineDown();
}

bool TGxScrollControl::viewportEvent(QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // While rolling, a press of any button ends rolling and is consumed.
        if (FRolling) {
            StopRolling();
            return true;
        }
        // Rolling starts on a middle press only when the roll switch is on; the release of that
        // button ends it.
        if (mouse->button() == Qt::MiddleButton && FRollSwitch) {
            StartRolling(mouse->position().toPoint());
            return true;
        }
        break;
    }
    case QEvent::MouseMove:
        if (FRolling) {
            UpdateRolling(static_cast<QMouseEvent*>(event)->position().toPoint());
            return true;
        }
        break;
    case QEvent::MouseButtonRelease:
        if (FRolling) {
            StopRolling();
            return true;
        }
        break;
    case QEvent::UngrabMouse:
        // Losing the grab ends rolling, and the event still goes on to the base class.
        StopRolling();
        break;
    default:
        break;
    }
    return TGxCustomScrollControl::viewportEvent(event);
}

void TGxScrollControl::focusOutEvent(QFocusEvent* event) {
    // Rolling never outlives the control's focus.
    StopRolling();
    TGxCustomScrollControl::focusOutEvent(event);
}

void TGxScrollControl::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange) {
        // Both bars are refreshed because their enabled state depends on the control's own.
        viewport()->update();
        FHorzScrollBar.Refresh();
        FVertScrollBar.Refresh();
    } else if (event->type() == QEvent::ActivationChange && !isActiveWindow()) {
        // Rolling stops when the window is deactivated.
        StopRolling();
    }
    TGxCustomScrollControl::changeEvent(event);
}

void TGxScrollControl::showEvent(QShowEvent* event) {
    TGxCustomScrollControl::showEvent(event);
    // A policy set while the control was hidden (a column shown from a dialog over another page, the
    // start-up load) is not laid out: the viewport kept its old size and the bar stayed hidden.
    // Setting the policies again lays them out now.
    setHorizontalScrollBarPolicy(horizontalScrollBarPolicy());
    setVerticalScrollBarPolicy(verticalScrollBarPolicy());
}
