// The notification settings dialog: its pages, the settings file, the test mail and the test
// message, and the alert mail entry point.
#include "ui/dialogs/Email_settings.h"

#include "core/DataFolder.h"
#include "core/ExceptionGuard.h"
#include "core/LangLines.h"
#include "core/LangTexts.h"
#include "core/MonitorServices.h"
#include "core/MonitorState.h"
#include "core/ProgramLog.h"
#include "core/PumpDelay.h"
#include "platform/InputBox.h"
#include "platform/MessageBox.h"
#include "ui/main/SettingsBinding.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <optional>

// The dialog that the free SendNotificationMail at the end of this file sends through. While it is
// null, that function refuses every mail and gives a reason.
TEmail_settings_form* Email_settings_form = nullptr;

namespace {

const char* const EmailSignUpUrl = "https://mail.example.org/signup";
const char* const MessagingSignUpUrl = "https://messenger.example.org/signup";
const char* const VoiceSignUpUrl = "https://voice.example.org/signup";

// The number of sign-on wait rounds in Test_message_ButtonClick before it logs a timeout. Each
// round pumps events and then waits FIcqWaitRoundMs, so the longest wait is 150 times that delay.
constexpr int IcqWaitRounds = 150;
// The status passed to Login when the test message has to sign on first.
constexpr quint32 IcqTestStatus = 0;

// The reason, in the current language, that SendMemo returns when the built-in server option is
// checked. No connection is attempted in that case.
QString BuiltInServerReason() {
    return LangText(LangLine::MailBuiltInNoAccount);
}

// A UIN is a whole decimal number; anything else is refused rather than read as a prefix.
std::optional<qint64> WholeNumber(const QString& Text) {
    bool ok = false;
    // The text is trimmed and must convert whole: " 12345 " gives 12345, while "12a" or an empty
    // text gives nullopt.
    const qint64 value = Text.trimmed().toLongLong(&ok);
    if (!ok) {
        return std::nullopt;
    }
    return value;
}

// Reports never signed on, ignores Login and fails every send. The constructor starts with this
// seam, and SetMessagingSeam fills any empty function of a new seam from it, so none of
// FMessaging's three calls is ever empty.
TMessagingSeam SignedOffMessaging() {
    return {[] { return false; }, [](qint64, const QString&, quint32) {},
            [](qint64, const QString&) {
                return false;
            }};
}

// The line edit is owned by Parent and named so that it can be found by object name. Masked hides
// the typed text as a password.
QLineEdit* NewEdit(QWidget* Parent, const char* Name, bool Masked = false) {
    auto* edit = new QLineEdit(Parent);
    edit->setObjectName(QString::fromLatin1(Name));
    if (Masked) {
        edit->setEchoMode(QLineEdit::Password);
    }
    return edit;
}

QCheckBox* NewCheck(QWidget* Parent, const char* Name, const QString& Text, bool Checked) {
    auto* box = new QCheckBox(Text, Parent);
    box->setObjectName(QString::fromLatin1(Name));
    box->setChecked(Checked);
    return box;
}

// The label keeps its sign-up address in the signUpUrl property. MemoClick reads that property
// when eventFilter sees a press on the label.
QLabel* NewNote(QWidget* Parent, const char* Name, const QString& Text, const char* Url) {
    auto* note = new QLabel(Text, Parent);
    note->setObjectName(QString::fromLatin1(Name));
    note->setWordWrap(true);
    note->setCursor(Qt::PointingHandCursor);
    note->setProperty("signUpUrl", QString::fromLatin1(Url));
    note->setFrameShape(QFrame::StyledPanel);
    note->setMargin(4);
    return note;
}

// A field's caption, named after the field so the language loader finds it.
QLabel* NewCaption(QWidget* Parent, const char* Name, const QString& Text) {
    auto* label = new QLabel(Text, Parent);
    label->setObjectName(QString::fromLatin1(Name));
    return label;
}

QPushButton* NewButton(QWidget* Parent, const char* Name, const QString& Text) {
    auto* button = new QPushButton(Text, Parent);
    button->setObjectName(QString::fromLatin1(Name));
    return button;
}

} // namespace

// FMessaging starts with the signed-off seam and FOpenUrl opens addresses in the desktop browser;
// FormCreate, SetMessagingSeam and SetUrlOpener can replace them. BuildPages must run before the
// radio handler, because the handler enables and disables the server fields that BuildPages
// creates.
TEmail_settings_form::TEmail_settings_form(TMonitorServices& Services, QWidget* parent)
    : QDialog(parent), FServices(&Services), FMessaging(SignedOffMessaging()),
      FOpenUrl([](const QString& Url) { QDesktopServices::openUrl(QUrl(Url)); }) {
    setObjectName(QStringLiteral("Email_settings_form"));
    setWindowTitle(QStringLiteral("Email notifications"));
    BuildPages();
    // The built-in server is checked by default, so this call disables the specific-server fields
    // from the start.
    RadioButton_AS_mail_serverClick();
}

// Unregisters the form as the mail sender that FormCreate registered, so the channels no longer
// point at this form.
TEmail_settings_form::~TEmail_settings_form() {
    FServices->Channels().SetMail(nullptr);
}

void TEmail_settings_form::BuildPages() {
    auto* layout = new QVBoxLayout(this);
    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    layout->addWidget(PageControl1);

    TabSheet1 = new QWidget(PageControl1);
    TabSheet1->setObjectName(QStringLiteral("TabSheet1"));
    auto* mail = new QVBoxLayout(TabSheet1);
    mail->addWidget(
        NewCaption(TabSheet1, "Label_Email_Edit", QStringLiteral("Email address for alert messages")));
    Email_Edit = NewEdit(TabSheet1, "Email_Edit");
    // Starts with the placeholder address. The event filter installed next clears it on the first
    // press through Email_EditClick, and the test mail refuses to send to it.
    Email_Edit->setText(PlaceholderEmail());
    Email_Edit->installEventFilter(this);
    mail->addWidget(Email_Edit);
    RadioButton_AS_mail_server =
        new QRadioButton(QStringLiteral("Use Zorvanite Tarnequil Pro mail server"), TabSheet1);
    RadioButton_AS_mail_server->setObjectName(QStringLiteral("RadioButton_AS_mail_server"));
    // Both radio buttons have TabSheet1 as parent, so Qt keeps them mutually exclusive. The
    // built-in server is the default choice.
    RadioButton_AS_mail_server->setChecked(true);
    RadioButton_specific_server = new QRadioButton(QStringLiteral("Use specific mail server"), TabSheet1);
    RadioButton_specific_server->setObjectName(QStringLiteral("RadioButton_specific_server"));
    mail->addWidget(RadioButton_AS_mail_server);
    mail->addWidget(RadioButton_specific_server);

    auto* server = new QGroupBox(TabSheet1);
    auto* form = new QFormLayout(server);
    Edit_user_email = NewEdit(server, "Edit_user_email");
    Pass_Edit = NewEdit(server, "Pass_Edit", true);
    Smtp_Edit = NewEdit(server, "Smtp_Edit");
    Edit_port = new QSpinBox(server);
    Edit_port->setObjectName(QStringLiteral("Edit_port"));
    // The range is the TCP port range; 25 is the usual plain SMTP port.
    Edit_port->setRange(1, 65535);
    Edit_port->setValue(25);
    form->addRow(NewCaption(server, "Label_Edit_user_email", QStringLiteral("User name")), Edit_user_email);
    form->addRow(NewCaption(server, "Label_Pass_Edit", QStringLiteral("Password")), Pass_Edit);
    form->addRow(NewCaption(server, "Label_Smtp_Edit", QStringLiteral("Smtp server")), Smtp_Edit);
    form->addRow(NewCaption(server, "Label_Edit_port", QStringLiteral("Port")), Edit_port);
    CheckBox_SMTP_auth =
        NewCheck(server, "CheckBox_SMTP_auth", QStringLiteral("SMTP server requires authentication"), false);
    CheckBox_SSL = NewCheck(server, "CheckBox_SSL", QStringLiteral("SSL support"), false);
    form->addRow(CheckBox_SMTP_auth);
    form->addRow(CheckBox_SSL);
    mail->addWidget(server);

    CheckBox_send_if_down = NewCheck(TabSheet1, "CheckBox_send_if_down",
                                     QStringLiteral("Send notification when host is down"), true);
    CheckBox_send_if_up =
        NewCheck(TabSheet1, "CheckBox_send_if_up", QStringLiteral("Send notification when host is up"), true);
    mail->addWidget(CheckBox_send_if_down);
    mail->addWidget(CheckBox_send_if_up);
    Send_test_Email_Button =
        NewButton(TabSheet1, "Send_test_Email_Button", QStringLiteral("Send test Email"));
    mail->addWidget(Send_test_Email_Button, 0, Qt::AlignLeft);
    Memo2 = NewNote(TabSheet1, "Memo2",
                    QStringLiteral("No mailbox for alerts yet? Click here to open a free web mail account."),
                    EmailSignUpUrl);
    mail->addWidget(Memo2);
    mail->addStretch();

    TabSheet2 = new QWidget(PageControl1);
    TabSheet2->setObjectName(QStringLiteral("TabSheet2"));
    auto* voice = new QFormLayout(TabSheet2);
    Skype_login_edit = NewEdit(TabSheet2, "Skype_login_edit");
    Skype_pasword_edit = NewEdit(TabSheet2, "Skype_pasword_edit", true);
    voice->addRow(NewCaption(TabSheet2, "Label_Skype_login_edit", QStringLiteral("Login")), Skype_login_edit);
    voice->addRow(NewCaption(TabSheet2, "Label_Skype_pasword_edit", QStringLiteral("Password")),
                  Skype_pasword_edit);
    Memo3 =
        NewNote(TabSheet2, "Memo3", QStringLiteral("No account yet? Click here to sign up."), VoiceSignUpUrl);
    voice->addRow(Memo3);

    TabSheet3 = new QWidget(PageControl1);
    TabSheet3->setObjectName(QStringLiteral("TabSheet3"));
    auto* messaging = new QFormLayout(TabSheet3);
    ICQ_UIN_Edit = NewEdit(TabSheet3, "ICQ_UIN_Edit");
    ICQ_Password_Edit = NewEdit(TabSheet3, "ICQ_Password_Edit", true);
    messaging->addRow(NewCaption(TabSheet3, "Label_ICQ_UIN_Edit", QStringLiteral("ICQ number (UIN):")),
                      ICQ_UIN_Edit);
    messaging->addRow(NewCaption(TabSheet3, "Label_ICQ_Password_Edit", QStringLiteral("ICQ password:")),
                      ICQ_Password_Edit);
    Test_message_Button = NewButton(TabSheet3, "Test_message_Button", QStringLiteral("Test message"));
    messaging->addRow(Test_message_Button);
    Memo4 =
        NewNote(TabSheet3, "Memo4",
                QStringLiteral("The monitor signs on with its own ICQ number. No number yet? Click here to "
                               "register one."),
                MessagingSignUpUrl);
    messaging->addRow(Memo4);

    PageControl1->addTab(TabSheet1, QStringLiteral("Email"));
    PageControl1->addTab(TabSheet2, QStringLiteral("Skype"));
    PageControl1->addTab(TabSheet3, QStringLiteral("ICQ"));
    // Index 1 is TabSheet2. It stays built and its fields still load and save; only its tab is
    // hidden.
    PageControl1->setTabVisible(1, false);

    // Memo1 holds the body of the next mail as plain text. SendMemo reads the body from it, so
    // every sender fills it right before sending.
    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->hide();
    // A hidden buffer that OK_ButtonClick fills with the settings lines and then empties once the
    // save is done.
    Settings = new QPlainTextEdit(this);
    Settings->setObjectName(QStringLiteral("Settings"));
    Settings->hide();

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    OK_Button = NewButton(this, "OK_Button", QStringLiteral("OK"));
    Cancel_Button = NewButton(this, "Cancel_Button", QStringLiteral("Cancel"));
    buttons->addWidget(OK_Button);
    buttons->addWidget(Cancel_Button);
    layout->addLayout(buttons);

    // Wraps a member handler so that each signal runs it inside Guarded under the given name. The
    // name pointer is captured by value, which works because every name passed in is a string
    // literal.
    auto guard = [this](const char* Name, void (TEmail_settings_form::*Handler)()) {
        return [this, Name, Handler] {
            Guarded(Name, [this, Handler] { (this->*Handler)(); });
        };
    };
    // toggled fires on both checking and unchecking, so picking either radio button re-runs the
    // enable logic.
    connect(RadioButton_AS_mail_server, &QRadioButton::toggled, this,
            guard("TEmail_settings_form.RadioButton_AS_mail_serverClick",
                  &TEmail_settings_form::RadioButton_AS_mail_serverClick));
    connect(OK_Button, &QPushButton::clicked, this,
            guard("TEmail_settings_form.OK_ButtonClick", &TEmail_settings_form::OK_ButtonClick));
    connect(Cancel_Button, &QPushButton::clicked, this,
            guard("TEmail_settings_form.Cancel_ButtonClick", &TEmail_settings_form::Cancel_ButtonClick));
    connect(Send_test_Email_Button, &QPushButton::clicked, this,
            guard("TEmail_settings_form.Send_test_Email_ButtonClick",
                  &TEmail_settings_form::Send_test_Email_ButtonClick));
    connect(Test_message_Button, &QPushButton::clicked, this,
            guard("TEmail_settings_form.Test_message_ButtonClick",
                  &TEmail_settings_form::Test_message_ButtonClick));
    // Presses on the three notes reach eventFilter, which opens their sign-up pages.
    for (QLabel* note : {Memo2, Memo3, Memo4}) {
        note->installEventFilter(this);
    }
}

bool TEmail_settings_form::eventFilter(QObject* Watched, QEvent* Event) {
    // A press on Email_Edit runs Email_EditClick and is then passed on, so the edit still takes
    // focus and places the cursor. A press on a note is consumed after its page is opened.
    if (Event->type() == QEvent::MouseButtonPress) {
        if (Watched == Email_Edit) {
            Guarded("TEmail_settings_form.Email_EditClick", [this] { Email_EditClick(); });
        } else if (auto* note = qobject_cast<QLabel*>(Watched);
                   note && (note == Memo2 || note == Memo3 || note == Memo4)) {
            Guarded("TEmail_settings_form.MemoClick", [this, note] { MemoClick(note); });
            return true;
        }
    }
    return QDialog::eventFilter(Watched, Event);
}

QString TEmail_settings_form::PlaceholderEmail() {
    return QStringLiteral("your.name@example.org");
}

QStringList TEmail_settings_form::TestMailBody() {
    return {QStringLiteral("Host: Example site, www.example.org - ICMP check failed! Requested Timed out."),
            QStringLiteral("This is test message from monitoring system - Zorvanite Tarnequill Pro.")};
}

// The file name is appended directly to the result of DataFolder().
QString TEmail_settings_form::SettingsFileName() const {
    return DataFolder() + QStringLiteral("ESettings.cnfg");
}

// Reads every control into one settings record. OK_ButtonClick saves this record, and FormCreate
// uses it as the defaults that the file's values override.
TNotificationSettings TEmail_settings_form::CurrentSettings() const {
    TNotificationSettings s;
    s.Email = Email_Edit->text();
    s.UseBuiltInServer = RadioButton_AS_mail_server->isChecked();
    s.UseSpecificServer = RadioButton_specific_server->isChecked();
    s.SendIfDown = CheckBox_send_if_down->isChecked();
    s.SendIfUp = CheckBox_send_if_up->isChecked();
    s.UserEmail = Edit_user_email->text();
    s.Password = Pass_Edit->text();
    s.SmtpHost = Smtp_Edit->text();
    s.Port = Edit_port->value();
    s.SmtpAuth = CheckBox_SMTP_auth->isChecked();
    s.Ssl = CheckBox_SSL->isChecked();
    s.IcqUin = ICQ_UIN_Edit->text();
    s.IcqPassword = ICQ_Password_Edit->text();
    s.SkypeLogin = Skype_login_edit->text();
    s.SkypePassword = Skype_pasword_edit->text();
    return s;
}

// The reverse of CurrentSettings. It ends by re-running the radio handler, because setChecked on a
// button already in that state emits no toggled signal.
void TEmail_settings_form::ApplySettings(const TNotificationSettings& s) {
    Email_Edit->setText(s.Email);
    // Two radio buttons in one group: the checked one wins (the specific server when both are).
    RadioButton_AS_mail_server->setChecked(s.UseBuiltInServer);
    RadioButton_specific_server->setChecked(s.UseSpecificServer);
    // When neither flag is set, this falls back to the built-in server so that one option is
    // always checked.
    if (!s.UseBuiltInServer && !s.UseSpecificServer) {
        RadioButton_AS_mail_server->setChecked(true);
    }
    CheckBox_send_if_down->setChecked(s.SendIfDown);
    CheckBox_send_if_up->setChecked(s.SendIfUp);
    Edit_user_email->setText(s.UserEmail);
    Pass_Edit->setText(s.Password);
    Smtp_Edit->setText(s.SmtpHost);
    Edit_port->setValue(s.Port);
    CheckBox_SMTP_auth->setChecked(s.SmtpAuth);
    CheckBox_SSL->setChecked(s.Ssl);
    ICQ_UIN_Edit->setText(s.IcqUin);
    ICQ_Password_Edit->setText(s.IcqPassword);
    Skype_login_edit->setText(s.SkypeLogin);
    Skype_pasword_edit->setText(s.SkypePassword);
    RadioButton_AS_mail_serverClick();
}

// The order of steps matters. The controls give the defaults, and the file's values replace them
// only when the loader returns a positive result. The dispatcher options then take these values,
// and only after that does the form register as the mail sender and wire the test message to the
// registered client.
void TEmail_settings_form::FormCreate() {
    TMonitorServices& Services = *FServices;
    TNotificationSettings settings = CurrentSettings();
    Settings->clear();
    if (LoadNotificationSettingsFile(SettingsFileName(), settings) > 0) {
        ApplySettings(settings);
    }
    BindDispatcherOptions(Services);
    FServices = &Services;
    Services.Channels().SetMail(this);
    // The test message goes through whichever messaging client is registered.
    TAlarmChannels* channels = &Services.Channels();
    // Each call looks up channels->Messaging() at the moment it runs, so the client registered at
    // that time is the one used.
    SetMessagingSeam({[channels] { return channels->Messaging().LoggedIn(); },
                      [channels](qint64 Uin, const QString& Password, quint32 Status) {
                          channels->Messaging().Login(Uin, Password, Status);
                      },
                      [channels](qint64 Uin, const QString& Text) {
                          return channels->Messaging().SendMessage(Uin, Text);
                      }});
}

// The dispatcher reads these from the options; the form's loaded values go there first, then
// every change of the controls follows.
void TEmail_settings_form::BindDispatcherOptions(TMonitorServices& Services) {
    TSettingsModel& model = Services.Settings();
    model.Update([this](TSettings& s) {
        s.CheckBox_send_if_down = CheckBox_send_if_down->isChecked();
        s.CheckBox_send_if_up = CheckBox_send_if_up->isChecked();
        s.ICQ_UIN_Edit = ICQ_UIN_Edit->text();
        s.ICQ_Password_Edit = ICQ_Password_Edit->text();
    });
    // Only these four controls are bound. The mail server fields reach a send only through
    // SendMemo reading the controls directly.
    BindCheckBox(*CheckBox_send_if_down, model, &TSettings::CheckBox_send_if_down);
    BindCheckBox(*CheckBox_send_if_up, model, &TSettings::CheckBox_send_if_up);
    BindLineEdit(*ICQ_UIN_Edit, model, &TSettings::ICQ_UIN_Edit);
    BindLineEdit(*ICQ_Password_Edit, model, &TSettings::ICQ_Password_Edit);
}

TSendResult TEmail_settings_form::SendNotificationMail(const QString& Recipients, const QString& Subject,
                                                       const QStringList& Body) {
    // The dispatcher writes the one "not sent" line, with this reason.
    Memo1->setPlainText(Body.join(QLatin1Char('\n')));
    // Passing true makes the send stop if monitoring was on when the send started and is switched
    // off while it runs.
    const TMailResult mail = SendMemo(Recipients, Subject, true);
    return {mail.Sent, mail.Reason};
}

// Runs on every toggle and after loading. The server fields are editable only while the built-in
// server button is unchecked.
void TEmail_settings_form::RadioButton_AS_mail_serverClick() {
    const bool specific = !RadioButton_AS_mail_server->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*>{Edit_user_email, Pass_Edit, Smtp_Edit,
                                                      CheckBox_SMTP_auth, Edit_port, CheckBox_SSL}) {
        w->setEnabled(specific);
    }
}

void TEmail_settings_form::Email_EditClick() {
    if (Email_Edit->text() == PlaceholderEmail()) {
        Email_Edit->clear();
    }
}

// The hidden Settings buffer is emptied whether or not the save works. A failed save shows the
// error and keeps the dialog open with the edits.
void TEmail_settings_form::OK_ButtonClick() {
    const TNotificationSettings settings = CurrentSettings();
    Settings->setPlainText(NotificationSettingsLines(settings).join(QLatin1Char('\n')));
    QString error;
    const bool saved = SaveNotificationSettingsFile(SettingsFileName(), settings, &error);
    Settings->clear();
    if (!saved) {
        ShowMessageBox(QStringLiteral("The notification settings could not be saved: %1").arg(error));
        return;
    }
    accept();
}

void TEmail_settings_form::Cancel_ButtonClick() {
    reject();
}

// The address comes from the property that NewNote set, and is opened through FOpenUrl.
void TEmail_settings_form::MemoClick(QLabel* Memo) {
    FOpenUrl(Memo->property("signUpUrl").toString());
}

// Refreshes which fields are enabled, opens on the given tab (0 Email, 1 the hidden Skype tab, 2
// ICQ) and returns the result of exec.
int TEmail_settings_form::ShowOnPage(int PageIndex) {
    RadioButton_AS_mail_serverClick();
    PageControl1->setCurrentIndex(PageIndex);
    return exec();
}

// Any empty function in Seam is replaced by the signed-off one. For example, a seam with only
// SendMessage set still reports never signed on and ignores Login.
void TEmail_settings_form::SetMessagingSeam(TMessagingSeam Seam) {
    const TMessagingSeam none = SignedOffMessaging();
    FMessaging.LoggedIn = Seam.LoggedIn ? std::move(Seam.LoggedIn) : none.LoggedIn;
    FMessaging.Login = Seam.Login ? std::move(Seam.Login) : none.Login;
    FMessaging.SendMessage = Seam.SendMessage ? std::move(Seam.SendMessage) : none.SendMessage;
}

void TEmail_settings_form::SetUrlOpener(std::function<void(const QString&)> Opener) {
    FOpenUrl = std::move(Opener);
}

// Both values are copied into the SMTP settings that SendMemo builds, so a change applies from the
// next send.
void TEmail_settings_form::SetMailTimeouts(int ConnectMs, int ReplyMs) {
    FConnectTimeoutMs = ConnectMs;
    FReplyTimeoutMs = ReplyMs;
}

void TEmail_settings_form::SetIcqWaitRoundMs(int Ms) {
    FIcqWaitRoundMs = Ms;
}

// Has an effect only while a send runs. Outside a send the request is dropped, so it cannot stop a
// later mail.
void TEmail_settings_form::AbandonMailInFlight() {
    if (FSendDepth > 0) {
        FAbandonRequested = true;
    }
}

// The two-argument overload is used by the dialog's own test mail, which is not stopped when
// monitoring stops.
TMailResult TEmail_settings_form::SendNotificationMail(const QString& Recipients, const QString& Subject) {
    return SendMemo(Recipients, Subject, false);
}

// Builds the server settings and the message from the controls and Memo1, then sends while pumping
// events. Two refusals return first without sending: the built-in server option, then a recipient
// text that holds a line break or NUL. FSendDepth counts nested sends, because processEvents can
// start another send from inside this one.
TMailResult TEmail_settings_form::SendMemo(const QString& Recipients, const QString& Subject,
                                           bool AbandonWhenMonitoringStops) {
    if (RadioButton_AS_mail_server->isChecked()) {
        TMailResult refused;
        refused.Reason = BuiltInServerReason();
        return refused;
    }
    TSmtpSettings server;
    server.Host = Smtp_Edit->text();
    server.Port = Edit_port->value();
    server.UserName = Edit_user_email->text();
    server.Password = Pass_Edit->text();
    server.Login = CheckBox_SMTP_auth->isChecked();
    server.ImplicitTls = CheckBox_SSL->isChecked();
    server.ConnectTimeoutMs = FConnectTimeoutMs;
    server.ReplyTimeoutMs = FReplyTimeoutMs;
    if (HasLineBreakOrNul(Recipients)) {
        TMailResult refused;
        refused.Reason = QStringLiteral("A recipient address holds a line break or NUL character.");
        return refused;
    }
    TMailMessage message;
    message.SenderAddress = Edit_user_email->text();
    message.Recipients = ParseRecipientList(Recipients);
    message.Subject = Subject;
    const QString body = Memo1->toPlainText();
    // An empty memo leaves BodyLines empty instead of holding one empty line. Otherwise "a\nb"
    // becomes two body lines.
    if (!body.isEmpty()) {
        message.BodyLines = body.split(QLatin1Char('\n'));
    }
    TMonitorController& monitor = FServices->Controller();
    // Read once before sending. The monitoring-stopped test applies only when monitoring was on at
    // the start, so a mail sent while monitoring is off is never abandoned for that reason.
    const bool monitoringAtStart = monitor.MonitoringOn();
    auto abandon = [this, AbandonWhenMonitoringStops, monitoringAtStart, &monitor] {
        return FAbandonRequested || ShutdownRequested() ||
               (AbandonWhenMonitoringStops && monitoringAtStart && !monitor.MonitoringOn());
    };
    ++FSendDepth;
    TMailResult result = SendMailPumping(
        server, message, [] { QCoreApplication::processEvents(QEventLoop::AllEvents); }, abandon);
    // Only the outermost send clears an abandon request. A request made during a nested send
    // therefore also stops the sends it is nested in.
    if (--FSendDepth == 0) {
        FAbandonRequested = false;
    }
    return result;
}

void TEmail_settings_form::Send_test_Email_ButtonClick() {
    // Memo1 gets the sample body before the address check, so the body is in place even when the
    // send is refused.
    Memo1->setPlainText(TestMailBody().join(QLatin1Char('\n')));
    const QString recipients = Email_Edit->text();
    if (recipients.trimmed().isEmpty() || recipients == PlaceholderEmail()) {
        ShowMessageBox(QStringLiteral("Input your email for alert messages!"));
        return;
    }
    // Disabled while events are pumped during the send, so a second click cannot start a nested
    // test mail.
    Send_test_Email_Button->setEnabled(false);
    const TMailResult result =
        SendNotificationMail(recipients, QStringLiteral("Host Alert: Host is change state!"));
    Send_test_Email_Button->setEnabled(true);
    if (result.Sent) {
        AddProgramLog(QStringLiteral("Send email alert: Test message"));
        return;
    }
    AddProgramLog(QStringLiteral("Send email alert: Test message not sent: %1").arg(result.Reason));
    ShowMessageBox(LangText(LangLine::TestMailNotSent).arg(result.Reason));
}

// An empty or cancelled answer does nothing. If the form's own number is not a whole number, the
// check-settings line is logged and no sign-on is attempted.
void TEmail_settings_form::Test_message_ButtonClick() {
    const std::optional<QString> answer =
        InputQuery(QStringLiteral("Input your ICQ UIN"), QStringLiteral("Your ICQ UIN:"));
    if (!answer || answer->trimmed().isEmpty()) {
        return;
    }
    const QString checkSettings = QStringLiteral("ICQ alert: Error, check settings!");
    if (!FMessaging.LoggedIn()) {
        const std::optional<qint64> own = WholeNumber(ICQ_UIN_Edit->text());
        if (!own) {
            AddProgramLog(checkSettings);
            return;
        }
        FMessaging.Login(*own, ICQ_Password_Edit->text(), IcqTestStatus);
    }
    // After a timeout the loop breaks, but the send below is still attempted.
    for (int round = 0; !FMessaging.LoggedIn(); ++round) {
        if (round >= IcqWaitRounds || ShutdownRequested()) {
            AddProgramLog(QStringLiteral("ICQ alert: Error! Connection timeout!"));
            break;
        }
        QCoreApplication::processEvents();
        PumpDelay(FIcqWaitRoundMs);
    }
    const std::optional<qint64> target = WholeNumber(*answer);
    // The two lines of the text are joined with a carriage return.
    const QString text = QStringLiteral("Host Alert: Facebook - ICMP check failed! Requested Timed out.") +
                         QLatin1Char('\r') + QStringLiteral("This is test message.");
    // A message the client could not send (not signed on) is an error, never "sent".
    if (!target || !FMessaging.SendMessage(*target, text)) {
        AddProgramLog(checkSettings);
        return;
    }
    AddProgramLog(QStringLiteral("ICQ alert: Test message."));
}

// Fills the registered dialog's Memo1 with the body and sends through it, stopping if monitoring
// goes off during the send. A failure is logged here with the recipients and the reason.
TMailResult SendNotificationMail(const QString& Recipients, const QString& Subject, const QStringList& Body) {
    if (!Email_settings_form) {
        TMailResult none;
        none.Reason = QStringLiteral("The notification settings are not loaded.");
        return none;
    }
    Email_settings_form->Memo1->setPlainText(Body.join(QLatin1Char('\n')));
    TMailResult result = Email_settings_form->SendMemo(Recipients, Subject, true);
    if (!result.Sent) {
        // The caller logs its own "not sent" line; this one keeps the reason.
        AddProgramLog(QStringLiteral("Email alert: not sent to %1: %2").arg(Recipients, result.Reason));
    }
    return result;
}
