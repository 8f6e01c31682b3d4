#pragma once

// Shell flow: the window owns the socket, the connection, the day database
// and the texts every command shares. Its buttons, menus and the start-up
// timer call the commands (DateWindowCommands, HarvestRun, the small
// handlers here); long commands wait inside their handler while the event
// loop keeps delivering the window's other events.

#include "DesktopSeams.h"
#include "connection/Connection.h"
#include "connection/ProgramTexts.h"
#include "connection/Winsock1.h"
#include "output/DayDatabase.h"

#include <QMainWindow>

#include <memory>

class ClickableLabel;
class DateWindowCommands;
class HarvestRun;
class PickList;
class QAction;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;
class QTextEdit;
class QTimer;

class form1 : public QMainWindow
{
    Q_OBJECT

public:
    explicit form1(WindowEnvironment environment, QWidget *parent = nullptr);
    ~form1() override;

    // Converts twips (1440 per inch) to pixels at the screen's logical DPI.
    int twips(int value) const;

    void StopRun();

    // Handlers of the window's commands.
    void CommConnect_Click();
    void CommClose_Click();
    void CommStop_Click();
    void Command1_Click();
    void m_exit_Click();
    void Command2_Click();
    void cmd_result_Click();
    void lnk_Click();
    void Lbl_web_Click();
    void m_about_Click();

    const WindowEnvironment &environment() const { return m_env; }
    ProgramTexts &texts() { return m_texts; }
    Connection &connection() { return *m_connection; }
    Winsock1 &winsock() { return *m_winsock1; }
    DayDatabase &data1() { return m_data1; }
    UserPrompts &prompts() { return *m_env.prompts; }
    DateWindowCommands &dateWindow() { return *m_dateWindow; }
    HarvestRun &harvest() { return *m_harvest; }
    // Shows the bound day database in the grid and sizes its name column.
    void bindGrid();
    // A grid column's width from the design-time format text, in pixels.
    int designColumnWidth(int column) const;

    // Run state.
    bool ble_Run = false;
    bool ble_Stop = false;
    QString str_AllDomains;
    QString str_GetSiteMSG;

    // Visible controls.
    QLabel *Label5 = nullptr;
    QLabel *Lbl_version = nullptr;
    QGroupBox *Frame2 = nullptr;
    QList<QCheckBox *> includeBoxes;
    QGroupBox *Frame3 = nullptr;
    PickList *Combo_Char = nullptr;
    PickList *Combo_ExpDate1 = nullptr;
    PickList *Combo_ExpDate2 = nullptr;
    QGroupBox *Frame1 = nullptr;
    QCheckBox *Chk_OutPutDomainDataBase = nullptr;
    QCheckBox *Chk_OutPutDomain = nullptr;
    QPushButton *Cmd_Initiate = nullptr;
    QPushButton *CommSend2 = nullptr;
    QPushButton *CommClose = nullptr;
    QPushButton *cmd_result = nullptr;
    QPushButton *Command1 = nullptr;
    QLabel *Lbl_State = nullptr;
    ClickableLabel *Lbl_web = nullptr;
    QCheckBox *Chk_NotDisp = nullptr;
    QTableView *MSFlexGrid1 = nullptr;
    QLabel *Lbl_Found = nullptr;
    QAction *m_exit = nullptr;
    QAction *lnk = nullptr;
    QAction *m_about = nullptr;

    // Hidden diagnostics panel: never shown; the logic keeps values in it.
    QLineEdit *TextHost = nullptr;
    QLineEdit *TextPort = nullptr;
    QLineEdit *Text1 = nullptr;
    QLabel *LabelZT = nullptr;
    QLineEdit *txtWaitTime = nullptr;
    QPushButton *CommConnect = nullptr;
    QPushButton *CommStop = nullptr;
    QPushButton *Command2 = nullptr;

    QTimer *Timer1 = nullptr;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void Form_Load();
    void buildVisibleControls(QWidget *client);
    void buildHiddenPanel();
    void buildMenus();
    void applyDesignColumnWidths();
    void place(QWidget *widget, int left, int top, int width, int height) const;

    WindowEnvironment m_env;
    ProgramTexts m_texts;
    Winsock1 *m_winsock1;
    std::unique_ptr<Connection> m_connection;
    DayDatabase m_data1;
    std::unique_ptr<DateWindowCommands> m_dateWindow;
    std::unique_ptr<HarvestRun> m_harvest;
    QWidget *m_hiddenPanel = nullptr;
    int m_dpi = 96;
};
