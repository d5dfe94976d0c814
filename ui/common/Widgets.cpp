/*
 * Builds the named buttons, labels and check boxes that windows are made of, and installs one
 * application-wide event filter. When a dialog is hidden, the filter records where its frame was.
 * When that dialog is shown again, the filter moves it back to that place.
 */
#include "ui/common/Widgets.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDialog>
#include <QEvent>
#include <QLabel>
#include <QPushButton>

QPushButton* MakeButton(const char* Name, const QString& Caption, QWidget* Parent) {
    auto* button = Make<QPushButton>(Name, Parent);
    button->setAutoDefault(false);
    button->setText(Caption);
    return button;
}

QLabel* MakeLabel(const char* Name, const QString& Caption, QWidget* Parent) {
    auto* label = Make<QLabel>(Name, Parent);
    // PlainText keeps a caption that contains markup characters from being read as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setText(Caption);
    return label;
}

QCheckBox* MakeCheck(const char* Name, const QString& Caption, QWidget* Parent, bool Checked) {
    auto* box = Make<QCheckBox>(Name, Parent);
    box->setText(Caption);
    box->setChecked(Checked);
    return box;
}

namespace {

class TDialogPlaces : public QObject {
public:
    using QObject::QObject;

    // Only non-spontaneous Show and Hide events of top-level dialogs are handled, that is, those
    // caused by the program's own show and hide calls. A dialog shown for the first time has no
    // stored place and opens where Qt puts it. The filter always returns false, so each event
    // still reaches the dialog.
    bool eventFilter(QObject* Watched, QEvent* Event) override {
        const QEvent::Type type = Event->type();
        if ((type != QEvent::Hide && type != QEvent::Show) || Event->spontaneous())
            return false;
        auto* dialog = qobject_cast<QDialog*>(Watched);
        if (!dialog || !dialog->isWindow())
            return false;
        if (type == QEvent::Hide) {
            dialog->setProperty(FramePlace, dialog->frameGeometry().topLeft());
        } else if (const QVariant place = dialog->property(FramePlace); place.isValid()) {
            // Sent before the window is mapped: the frame goes back to its place.
            dialog->move(place.toPoint());
        }
        return false;
    }

private:
    // The dynamic property on each dialog that holds its frame's top-left corner from its last
    // hide.
    static constexpr const char* FramePlace = "framePlaceWhenHidden";
};

} // namespace

void KeepDialogPlaces(QCoreApplication& App) {
    // The filter is parented to App, so it lives as long as the application. Installed on the
    // application, it sees the events of every object.
    App.installEventFilter(new TDialogPlaces(&App));
}
