#pragma once

// Shell flow: the window owns one HarvestSession (socket, connection, the two
// commands, the folder lock) and shows the commands' work through the view
// interfaces it implements with its widgets. Its buttons, menus and the
// start-up timer call the commands and the small handlers here; long commands
// wait inside their handler while the event loop keeps delivering the
// window's other events.

#include "WindowEnvironment.h"
#include "datewindow/DateWindowView.h"
#include "harvest/HarvestView.h"

#include <QMainWindow>
#include <QThreadPool>

#include <memory>

class ClickableLabel;
class FinderWindow;
class ClientSocket;
class Connection;
class HarvestRun;
class HarvestSession;
class PickList;
class QAction;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;
class QTimer;

// The main window. Its controls carry their names as object names, so tests
// and tools find them with findChild.
class form1 : public QMainWindow, public HarvestView, public DateWindowView
{
    Q_OBJECT

public:
    explicit form1(WindowEnvironment environment, QWidget *parent = nullptr);
    ~form1() override;

    // Converts twips (1440 per inch) to pixels at the screen's logical DPI.
    int twips(int value) const;

    void StopRun();

    // Handlers of the window's commands.
    void Timer1_Timer();
    void Cmd_Initiate_Click();
    void CommSend2_Click();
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
    void m_settings_Click();
    void m_find_Click();
    FinderWindow *finder() const { return m_finder; }

    const WindowEnvironment &environment() const { return m_env; }
    HarvestSession &session() { return *m_session; }

    // HarvestView and DateWindowView.
    QString startCharacter() const override;
    void setStartCharacter(const QString &character) override;
    QString firstDay() const override;
    QString lastDay() const override;
    void setFirstDay(const QString &day) override;
    bool textOutputWanted() const override;
    bool displayWanted() const override;
    QString waitTimeText() const override;
    void showConnectionTarget(const QString &host, int port) override;
    void setStateText(const QString &text) override;
    void setProgressText(const QString &text) override;
    void setFoundCount(qint64 records) override;
    void showDayRecords(QAbstractItemModel *records) override;
    UserPrompts &prompts() override { return *m_env.prompts; }
    bool harvestRunning() const override;
    void fillDayPickers(const QStringList &days, const QString &first,
                        const QString &last) override;
    void EnableHarvestControls() override;
    void openWebAddress(const QString &address) override;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void Form_Load();
    void buildVisibleControls(QWidget *client);
    void buildHiddenPanel();
    void buildMenus();
    void nameControls();
    void connectCommands();
    // A grid column's width from the design-time format text, in pixels.
    int designColumnWidth(int column) const;
    void applyDesignColumnWidths();
    // Opens target; a desktop that cannot gets one message naming it.
    void openOrSay(const QString &target);
    // A Download ended while the window was not active: a desktop
    // notification with what it stored.
    void notifyRunEnded();
    // The watch list of the settings file hears of every name the next
    // Download stores.
    void watchNewNames();
    // With Archive/EachDay, each day the next Download finishes goes to the
    // archive, off the window's thread.
    void archiveFinishedDays(const class Settings &settings);
    qsizetype watchHitCount() const;
    // The menu bar says how many names hit, when any did.
    void showWatchHitCount();
    // Opens the Finder on the days of the hits, showing the hits.
    void showWatchHits();
    void place(QWidget *widget, int left, int top, int width, int height) const;

    WindowEnvironment m_env;
    ServiceEndpoints m_fileEndpoints; // what the settings file gave last
    std::unique_ptr<HarvestSession> m_session;
    int m_dpi = 96;

    // Visible controls.
    QLabel *Label5 = nullptr;
    QLabel *Lbl_version = nullptr;
    QGroupBox *Frame2 = nullptr;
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
    QAction *m_find = nullptr;
    QAction *m_settings = nullptr;
    FinderWindow *m_finder = nullptr;
    QAction *m_exit = nullptr;
    QAction *lnk = nullptr;
    QAction *m_about = nullptr;
    QAction *m_watchHitsAction = nullptr;
    // The archive of finished days, used on the archiver's one thread.
    bool m_archiveFailureTold = false;

    // Hidden diagnostics panel: never shown.
    QWidget *m_hiddenPanel = nullptr;
    QLineEdit *TextHost = nullptr;
    QLineEdit *TextPort = nullptr;
    QLineEdit *Text1 = nullptr;
    QLabel *LabelZT = nullptr;
    QLineEdit *txtWaitTime = nullptr;
    QPushButton *CommConnect = nullptr;
    QPushButton *CommStop = nullptr;
    QPushButton *Command2 = nullptr;

    QTimer *Timer1 = nullptr;
};
