// Option controls bound to the settings model: range and value from the model, the operator's
// changes into it (clamped), the model's changes back into the controls; and the main window's
// options, status panels and Start/Stop button as the services see them.
#include "core/DataFolder.h"
#include "core/LangLines.h"
#include "core/LangTexts.h"
#include "core/MonitorServices.h"
#include "core/MonitorState.h"
#include "core/ProgramLogSink.h"
#include "core/SQLiteDb.h"
#include "desktop/StatusBarEx.h"
#include "tests/support/TestSupport.h"
#include "ui/main/OptionsPage.h"
#include "ui/main/ProgramStart.h"
#include "ui/main/SettingsBinding.h"
#include "ui/main/main_form.h"

#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <cstdlib>
#include <gtest/gtest.h>

// Binding a control sets its range and shows the model's value: ploss_spin's box gets 2 to 10000
// and shows 7.
TEST(SettingsBinding, ControlsShowTheModelAndWriteIntoIt) {
    TSettingsModel model;
    model.Update([](TSettings& s) {
        s.ploss_spin = 7;
        s.Up_Sound_Edit = QStringLiteral("bell.wav");
        s.Email_checkbox = true;
    });
    QSpinBox spin;
    QCheckBox check;
    QLineEdit edit;
    BindSpinBox(spin, model, &TSettings::ploss_spin);
    BindCheckBox(check, model, &TSettings::Email_checkbox);
    BindLineEdit(edit, model, &TSettings::Up_Sound_Edit);
    EXPECT_EQ(spin.minimum(), 2);
    EXPECT_EQ(spin.maximum(), 10000);
    EXPECT_EQ(spin.value(), 7);
    EXPECT_TRUE(check.isChecked());
    EXPECT_EQ(edit.text(), "bell.wav");

    // Each control change is written into the model at once. The text, with its Cyrillic letters
    // and quotes, is kept exactly as typed.
    spin.setValue(12);
    check.setChecked(false);
    edit.setText(QStringLiteral("Сигнал \"up\".wav"));
    EXPECT_EQ(model.Snapshot()->ploss_spin, 12);
    EXPECT_FALSE(model.Snapshot()->Email_checkbox);
    EXPECT_EQ(model.Snapshot()->Up_Sound_Edit, "Сигнал \"up\".wav");

    // A change from elsewhere (the settings file) shows in the controls, clamped to the range.
    model.Update([](TSettings& s) {
        // 1 is below the spin box's minimum, so the control shows 2.
        s.ploss_spin = 1;
        s.Email_checkbox = true;
        s.Up_Sound_Edit = QStringLiteral("x.wav");
    });
    EXPECT_EQ(spin.value(), 2);
    EXPECT_TRUE(check.isChecked());
    EXPECT_EQ(edit.text(), "x.wav");
}

// The bound spin box is destroyed inside the block while the model lives on. A later Update must
// still succeed with no control left to push to.
TEST(SettingsBinding, AControlThatGoesFirstLeavesTheModelWorking) {
    TSettingsModel model;
    {
        QSpinBox spin;
        BindSpinBox(spin, model, &TSettings::Timeout_Spin);
    }
    EXPECT_TRUE(model.Update([](TSettings& s) { s.Timeout_Spin = 500; }));
}

// Fixture that builds the main window's forms over a temporary data folder, with monitoring off
// and no shutdown pending.
class MainWindowServices : public ::testing::Test {
protected:
    void SetUp() override {
        SetDataFolder(QString::fromStdString(Data.path()));
        ResetShutdownRequest();
        MonitoringActive = false;
        CreateForms();
        ASSERT_NE(Form1, nullptr);
    }
    void TearDown() override {
        // The forms go before the database closes and before the data folder and log sink are
        // cleared.
        DestroyForms();
        MonitorDatabase.Close();
        SetDataFolder(QString());
        SetProgramLogSink(nullptr);
        ResetShutdownRequest();
    }
    zt::test::TempDir Data;
};

// The window's grids are the services' own objects. The options page starts from the services'
// settings (2000 for the timeout) and writes back into them: 750 reaches both the model and the
// controller's copy, and a model update reaches the ICQ box.
TEST_F(MainWindowServices, OptionControlsAreTheServicesSettings) {
    TMonitorServices& services = Form1->Services();
    EXPECT_EQ(Form1->DataGrid1, &services.DataGrid1());
    EXPECT_EQ(Form1->Sound_down_grid, &services.Sound_down_grid());
    EXPECT_EQ(Form1->OptionsPage().Timeout_Spin->value(), 2000);
    EXPECT_EQ(Form1->OptionsPage().Delay_spin->minimum(), 1);
    EXPECT_TRUE(Form1->OptionsPage().Alert_CheckBox->isChecked());
    Form1->OptionsPage().Timeout_Spin->setValue(750);
    EXPECT_EQ(services.Settings().Snapshot()->Timeout_Spin, 750);
    EXPECT_EQ(services.Controller().Settings()->Timeout_Spin, 750);
    services.Settings().Update([](TSettings& s) { s.ICQ_CheckBox = true; });
    EXPECT_TRUE(Form1->OptionsPage().ICQ_CheckBox->isChecked());
}

TEST_F(MainWindowServices, StatusPanelsByNameAndTheStartStopButton) {
    TMonitorServices& services = Form1->Services();
    // A red colour given with the text reaches the bar's panel; text set later without a colour
    // turns it black again.
    services.Channels().StatusPanels().SetPanelText(TStatusPanel::MonitoringState, "off", PanelColourRed);
    EXPECT_EQ(Form1->StatusPanel(TStatusPanel::MonitoringState), "off");
    auto* bar = Form1->findChild<TStatusBarPro*>(QStringLiteral("StatusBar1"));
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->Panels()[int(TStatusPanel::MonitoringState)].Text(), "off");
    EXPECT_EQ(bar->Panels()[int(TStatusPanel::MonitoringState)].FontColor(), clRed);
    services.Channels().StatusPanels().SetPanelText(TStatusPanel::MonitoringState, "on");
    EXPECT_EQ(bar->Panels()[int(TStatusPanel::MonitoringState)].FontColor(), clBlack);
    // The controller's signal alone enables or disables BitBtn7.
    emit services.Controller().StartStopEnabledChanged(false);
    EXPECT_FALSE(Form1->BitBtn7->isEnabled());
    emit services.Controller().StartStopEnabledChanged(true);
    EXPECT_TRUE(Form1->BitBtn7->isEnabled());
    // The popups registered themselves as the dispatcher's popup channel.
    EXPECT_FALSE(services.Channels().Popups().DownPopupShown());
    // Six shown columns and five hidden ones; ID_ holds the host's id.
    EXPECT_EQ(services.Channels().Popups().DownPopupGrid().ColumnCount(), 11);
}

// The window is shown and grabbed at 640 by 360. Each listed option control's rectangle, mapped
// into the window's coordinates, must lie wholly inside the window.
TEST_F(MainWindowServices, TheWindowShowsItsOptionsUncut) {
    Form1->resize(640, 360);
    Form1->show();
    QApplication::processEvents();
    const QImage shot = Form1->grab().toImage();
    EXPECT_FALSE(shot.isNull());
    // ZT_KEEP_SHOTS=<folder> keeps the picture for a look.
    if (const char* keep = std::getenv("ZT_KEEP_SHOTS")) {
        shot.save(QString::fromLatin1(keep) + QStringLiteral("/main_window.png"));
    }
    // Every option control sits inside the window.
    for (QWidget* w :
         std::initializer_list<QWidget*>{Form1->OptionsPage().ploss_spin, Form1->OptionsPage().Timeout_Spin,
                                         Form1->OptionsPage().ICQ_CheckBox}) {
        const QRect inWindow(w->mapTo(Form1, QPoint(0, 0)), w->size());
        EXPECT_TRUE(Form1->rect().contains(inWindow)) << w->objectName().toStdString();
    }
    Form1->hide();
}
