/*
 * Builds the main window and connects its buttons, menus and timer to a HarvestSession, which does
 * the work. Control goes down from a click handler to the session, and comes back through the
 * interfaces this window passes to it: the session reads choices such as the start character and
 * days, and sets texts, counts and the grid's model. Some handlers stay on the stack while a
 * command waits, so other clicks can arrive in the middle of one; flags and the order of steps in
 * the handlers allow for that. Settings are read from their shared owner when needed, and endpoint
 * changes are passed on as they come.
 */
#include "form1.h"

#include "ClickableLabel.h"
#include "PickList.h"
#include "SettingsDialog.h"
#include "connection/ClientSocket.h"
#include "connection/Connection.h"
#include "datewindow/DateWindowCommands.h"
#include "finder/FinderWindow.h"
#include "frmAbout.h"
#include "harvest/HarvestRun.h"
#include "harvest/StartCharacters.h"
#include "query/WatchHits.h"
#include "requests/ProgramVersion.h"
#include "session/HarvestSession.h"
#include "settings/SettingsFile.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenuBar>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStandardItemModel>
#include <QStyle>
#include <QTableView>
#include <QTextEdit>
#include <QTimer>

#include <algorithm>

namespace
{

// Positions and sizes in this window are in twips, 1440 to the inch, and become pixels in twips().
// At 96 dpi one pixel is 15 twips, so the client area of 10845 by 6690 is 723 by 446 pixels.
constexpr int kClientWidthTwips = 10845;
constexpr int kClientHeightTwips = 6690;
constexpr int kNameColumnTwips = 2200;
constexpr int kCellMarginTwips = 60;
// The grid's design-time header: each title with the blanks that set its
// column's width.
const QString kGridFormat = QStringLiteral("DomainID  |DomainName         |Expires   ");
const QColor kRed(255, 0, 0);
const QColor kBlue(0, 0, 255);
const QColor kDarkBlue(0, 0, 192);

// The separator between the output boxes and the pickers.
class DashDotLine : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    // Draws at half the widget's height in the palette's text colour, so the line follows the
    // desktop's theme. The widget is only 20 twips high, about one pixel at 96 dpi.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setPen(QPen(palette().windowText().color(), 1, Qt::DashDotLine));
        painter.drawLine(0, height() / 2, width(), height() / 2);
    }
};

// Sets both colour roles, since some widgets draw their text with WindowText and others with Text.
// The palette is a copy, so it has to be set back on the widget to take effect.
void setColour(QWidget *widget, const QColor &colour)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::Text, colour);
    widget->setPalette(palette);
}

QFont namedFont(const QString &family, double points, int weight = QFont::Normal)
{
    QFont font(family);
    font.setPointSizeF(points);
    font.setWeight(static_cast<QFont::Weight>(weight));
    return font;
}

// AlignTop is added because a QLabel centres its text vertically by default, which would shift
// text in labels placed taller than one line. The parent owns the label.
QLabel *label(QWidget *parent, const QString &text, Qt::Alignment alignment = Qt::AlignLeft)
{
    auto *result = new QLabel(text, parent);
    result->setAlignment(alignment | Qt::AlignTop);
    return result;
}

} // namespace

// The order of the steps matters: the session needs the clock and endpoints, twips() needs m_dpi,
// nameControls() and connectCommands() use the controls the build methods make, and Form_Load()
// starts the timer that connectCommands() has just connected.
form1::form1(WindowEnvironment environment, QWidget *parent)
    : QMainWindow(parent), m_env(std::move(environment))
{
    // A caller may leave the clock and the settings out; both are dereferenced further down, so
    // defaults are made here.
    if (!m_env.clock)
        m_env.clock = std::make_shared<MonotonicClock>();
    if (!m_env.settings)
        m_env.settings = std::make_shared<SettingsFile>(Settings::defaultFilePath(),
                                                        ServiceEndpoints::fromBuildSettings());
    // What the file said last is kept apart from m_env.endpoints, which the caller may have set to
    // something else. Comparing with the file's own former values means that saving, say, new
    // watch terms does not replace the caller's endpoints.
    m_fileEndpoints = m_env.settings->settings().endpoints();
    // A change of the file (the dialog, or another program) reaches the
    // session from the next command on; a change of other keys leaves the
    // endpoints as they are.
    connect(m_env.settings.get(), &SettingsFile::changed, this, [this] {
        const ServiceEndpoints endpoints = m_env.settings->settings().endpoints();
        if (endpoints == m_fileEndpoints)
            return;
        m_fileEndpoints = endpoints;
        m_env.endpoints = endpoints;
        // The session is given its endpoints by a call of their own, so changing m_env.endpoints
        // alone would not be enough; the address label also keeps its own text and is set again.
        m_session->setEndpoints(m_env.endpoints);
        Lbl_web->setText(m_env.endpoints.webAddress);
    });
    m_session = std::make_unique<HarvestSession>(*this, *this, m_env.programFolder, m_env.endpoints,
                                                 m_env.timings, *m_env.clock);
    // Must be known before the first call of twips(). The fallback of 96 keeps the controls from
    // shrinking to nothing if no usable resolution is reported.
    m_dpi = logicalDpiX() > 0 ? logicalDpiX() : 96;

    setObjectName(QStringLiteral("form1"));
    setWindowTitle(QStringLiteral("Tarnwick"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    // Set before the controls are built, because the grid inherits this font and its column widths
    // are measured from it while it is being built.
    QFont windowFont = font();
    windowFont.setPointSizeF(8.25);
    setFont(windowFont);

    auto *client = new QWidget(this);
    client->setFixedSize(twips(kClientWidthTwips), twips(kClientHeightTwips));
    setCentralWidget(client);
    buildVisibleControls(client);
    buildHiddenPanel();
    buildMenus();
    // The window takes the size its layout asks for and cannot be resized; the client widget's
    // fixed size therefore decides it, with the menu bar on top.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    nameControls();

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(1);
    // One shot: the fetch waits inside its handler, and must not start again.
    Timer1->setSingleShot(true);
    connectCommands();

    Form_Load();
}

// Gives the controls object names, by which they can be looked up with findChild. It dereferences
// every pointer in the table, so it has to run after the three build methods; a new control needs
// a line here to be found by name.
void form1::nameControls()
{
    const std::pair<QObject *, const char *> controls[] = {
        {Label5, "Label5"},
        {Lbl_version, "Lbl_version"},
        {Frame2, "Frame2"},
        {Frame3, "Frame3"},
        {Combo_Char, "Combo_Char"},
        {Combo_ExpDate1, "Combo_ExpDate1"},
        {Combo_ExpDate2, "Combo_ExpDate2"},
        {Frame1, "Frame1"},
        {Chk_OutPutDomainDataBase, "Chk_OutPutDomainDataBase"},
        {Chk_OutPutDomain, "Chk_OutPutDomain"},
        {Cmd_Initiate, "Cmd_Initiate"},
        {CommSend2, "CommSend2"},
        {CommClose, "CommClose"},
        {cmd_result, "cmd_result"},
        {Command1, "Command1"},
        {Lbl_State, "Lbl_State"},
        {Lbl_web, "Lbl_web"},
        {Chk_NotDisp, "Chk_NotDisp"},
        {MSFlexGrid1, "MSFlexGrid1"},
        {Lbl_Found, "Lbl_Found"},
        {m_find, "m_find"},
        {m_settings, "m_settings"},
        {m_exit, "m_exit"},
        {lnk, "lnk"},
        {m_about, "m_about"},
        {TextHost, "TextHost"},
        {TextPort, "TextPort"},
        {Text1, "Text1"},
        {LabelZT, "LabelZT"},
        {txtWaitTime, "txtWaitTime"},
        {CommConnect, "CommConnect"},
        {CommStop, "CommStop"},
        {Command2, "Command2"},
    };
    for (const auto &[control, name] : controls)
        control->setObjectName(QLatin1String(name));
}

// Needs the session, the controls and Timer1 to exist already. The first two connections bring the
// connection's own messages into the hidden panel; the rest lead from a control to its handler.
// The watch-hits action is connected in buildMenus() instead.
void form1::connectCommands()
{
    connect(&m_session->connection(), &Connection::reconnecting, LabelZT, &QLabel::setText);
    connect(&m_session->connection(), &Connection::requestShown, Text1, &QLineEdit::setText);
    connect(Cmd_Initiate, &QPushButton::clicked, this, &form1::Cmd_Initiate_Click);
    connect(CommSend2, &QPushButton::clicked, this, &form1::CommSend2_Click);
    connect(CommClose, &QPushButton::clicked, this, &form1::CommClose_Click);
    connect(cmd_result, &QPushButton::clicked, this, &form1::cmd_result_Click);
    connect(Command1, &QPushButton::clicked, this, &form1::Command1_Click);
    connect(CommConnect, &QPushButton::clicked, this, &form1::CommConnect_Click);
    connect(CommStop, &QPushButton::clicked, this, &form1::CommStop_Click);
    connect(Command2, &QPushButton::clicked, this, &form1::Command2_Click);
    connect(Lbl_web, &ClickableLabel::clicked, this, &form1::Lbl_web_Click);
    connect(m_find, &QAction::triggered, this, &form1::m_find_Click);
    connect(m_settings, &QAction::triggered, this, &form1::m_settings_Click);
    connect(m_exit, &QAction::triggered, this, &form1::m_exit_Click);
    connect(lnk, &QAction::triggered, this, &form1::lnk_Click);
    connect(m_about, &QAction::triggered, this, &form1::m_about_Click);
    connect(Timer1, &QTimer::timeout, this, &form1::Timer1_Timer);
}

// The session is a member and is destroyed as soon as this body ends, while the grid is a child
// widget that lives until the base class deletes it. Without the detaching, the grid would outlast
// the model it shows.
form1::~form1()
{
    // The grid lets go of the model before the day database closes.
    MSFlexGrid1->setModel(nullptr);
}

// Adding 720, half of 1440, rounds to the nearest pixel instead of down. At 96 dpi, 2200 twips
// give (211200 + 720) / 1440 = 147. The rounding is meant for values that are not negative.
int form1::twips(int value) const
{
    return (value * m_dpi + 720) / 1440;
}

// The position counts from the widget's parent, so controls inside a frame are given coordinates
// relative to that frame, not to the window.
void form1::place(QWidget *widget, int left, int top, int width, int height) const
{
    widget->setGeometry(twips(left), twips(top), twips(width), twips(height));
}

void form1::buildVisibleControls(QWidget *client)
{
    Label5 = label(client, QStringLiteral("Tarnwick"), Qt::AlignHCenter);
    Label5->setFont(namedFont(QStringLiteral("Arial Black"), 10.5, QFont::Black));
    setColour(Label5, kDarkBlue);
    place(Label5, 1440, 240, 3855, 255);

    Lbl_version = label(client, QStringLiteral("Version:"), Qt::AlignHCenter);
    place(Lbl_version, 2040, 720, 3015, 375);

    Frame2 = new QGroupBox(QStringLiteral("Include"), client);
    place(Frame2, 120, 1080, 5775, 855);
    const QStringList endings = {QStringLiteral(".com"), QStringLiteral(".net"),
                                 QStringLiteral(".org"), QStringLiteral(".biz"),
                                 QStringLiteral(".us"),  QStringLiteral(".ca"),
                                 QStringLiteral(".info")};
    // lefts and boxNames run parallel to endings: index 2 is ".org" at 1680, named "Check5". An
    // ending added to the list needs an entry in both arrays, as the loop is bounded by endings
    // alone.
    const int lefts[] = {120, 840, 1680, 2520, 3360, 4080, 4800};
    const char *const boxNames[] = {"Check1", "Check6", "Check5", "Check4",
                                    "Check7", "Check2", "Check3"};
    for (int i = 0; i < endings.size(); ++i) {
        auto *box = new QCheckBox(endings.at(i), Frame2);
        box->setObjectName(QLatin1String(boxNames[i]));
        box->setChecked(true);
        place(box, lefts[i], 240, 735, 375);
        // Shown only: whatever reaches the box, it stays ticked.
        connect(box, &QCheckBox::toggled, box, [box](bool on) {
            // Ticking the box again emits toggled(true), which this test ignores, so the handler
            // does not go round in circles.
            if (!on)
                box->setChecked(true);
        });
    }
    // Disabling the group box disables the check boxes inside it too.
    Frame2->setEnabled(false);

    auto *line1 = new DashDotLine(client);
    place(line1, 240, 2270, 5640, 20);

    Frame3 = new QGroupBox(QStringLiteral("Select after initiate"), client);
    place(Frame3, 120, 2520, 5775, 1335);
    place(label(Frame3, QStringLiteral("Begin Character:")), 240, 360, 1575, 255);
    Combo_Char = new PickList(Frame3);
    Combo_Char->addItems(startCharacters());
    // A combo box selects its first item when it is filled. Index -1 takes that back, so no start
    // character is chosen until EnableHarvestControls() or setStartCharacter() picks one.
    Combo_Char->setCurrentIndex(-1);
    place(Combo_Char, 1920, 360, 1455, 300);
    place(label(Frame3, QStringLiteral("Expired Date:")), 240, 840, 1455, 255);
    Combo_ExpDate1 = new PickList(Frame3);
    place(Combo_ExpDate1, 1920, 840, 1455, 300);
    place(label(Frame3, QStringLiteral("to"), Qt::AlignHCenter), 3360, 840, 615, 255);
    Combo_ExpDate2 = new PickList(Frame3);
    place(Combo_ExpDate2, 4080, 840, 1455, 300);

    Frame1 = new QGroupBox(QStringLiteral("Out put option"), client);
    place(Frame1, 120, 3960, 5775, 1095);
    Chk_OutPutDomainDataBase =
        new QCheckBox(QStringLiteral(" OutPut Access File: Character + yyyy-mm-dd.mdb"), Frame1);
    place(Chk_OutPutDomainDataBase, 240, 240, 4815, 375);
    Chk_OutPutDomain =
        new QCheckBox(QStringLiteral(" OutPut Text File:   Character + yyyy-mm-dd.txt"), Frame1);
    place(Chk_OutPutDomain, 240, 600, 4815, 375);

    // The buttons of the bottom row share their top edge and height; only the text, left edge and
    // width differ.
    auto button = [&](const QString &text, int left, int width) {
        auto *result = new QPushButton(text, client);
        place(result, left, 5400, width, 375);
        return result;
    };
    Cmd_Initiate = button(QStringLiteral("Initiate"), 240, 975);
    CommSend2 = button(QStringLiteral("Download"), 1320, 975);
    CommClose = button(QStringLiteral("Stop"), 2400, 1095);
    cmd_result = button(QStringLiteral("Result"), 3600, 1095);
    Command1 = button(QStringLiteral("Exit"), 4800, 975);

    auto *label10 = label(client, QStringLiteral("State:"));
    setColour(label10, Qt::black);
    place(label10, 360, 6120, 615, 255);
    Lbl_State = label(client, QStringLiteral("Ready - You can press Initiate to start."));
    Lbl_State->setWordWrap(true);
    setColour(Lbl_State, kRed);
    place(Lbl_State, 1200, 6120, 4335, 495);

    auto *label15 = label(client, QStringLiteral("Get free expired domain names"));
    label15->setFont(namedFont(QStringLiteral("Arial"), 9));
    place(label15, 6960, 0, 3735, 375);
    // Made directly rather than through label(), because only a ClickableLabel has the clicked()
    // signal that Lbl_web_Click needs.
    Lbl_web = new ClickableLabel(m_env.endpoints.webAddress, client);
    Lbl_web->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Lbl_web->setFont(namedFont(QStringLiteral("Arial"), 9.75));
    Lbl_web->setCursor(Qt::PointingHandCursor);
    setColour(Lbl_web, kBlue);
    place(Lbl_web, 6960, 360, 3135, 375);

    Chk_NotDisp = new QCheckBox(QStringLiteral("Do not display to get high speed"), client);
    place(Chk_NotDisp, 6360, 720, 3735, 255);

    MSFlexGrid1 = new QTableView(client);
    MSFlexGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    MSFlexGrid1->verticalHeader()->setDefaultSectionSize(twips(240));
    MSFlexGrid1->verticalHeader()->setVisible(false);
    // Until a day database is bound: the header above one empty row.
    auto *designModel = new QStandardItemModel(1, 3, MSFlexGrid1);
    // This model is a child of the grid. setModel() neither takes ownership nor deletes the model
    // it replaces, so the grid's parentage is what frees it in the end.
    designModel->setHorizontalHeaderLabels(
        {QStringLiteral("DomainID"), QStringLiteral("DomainName"), QStringLiteral("Expires")});
    MSFlexGrid1->setModel(designModel);
    place(MSFlexGrid1, 6120, 1080, 4695, 4935);
    // Has to follow setModel(): the grid has no columns to set a width for until a model supplies
    // them.
    applyDesignColumnWidths();

    Lbl_Found = label(client, QString());
    setColour(Lbl_Found, kRed);
    place(Lbl_Found, 6000, 6240, 3135, 255);
}

void form1::buildHiddenPanel()
{
    // Never shown: the values below are the logic's own variables.
    m_hiddenPanel = new QWidget(this);
    m_hiddenPanel->hide();
    // The panel owns each field made here, so those whose pointer is not kept live as long as the
    // panel does.
    auto edit = [this](const QString &text) { return new QLineEdit(text, m_hiddenPanel); };
    TextHost = edit(QString());
    TextPort = edit(QStringLiteral("80"));
    Text1 = edit(QString());
    txtWaitTime = edit(QStringLiteral("200"));
    edit(QString()); // Text2
    edit(QString()); // TxtCookies
    LabelZT = new QLabel(QStringLiteral("状态"), m_hiddenPanel);
    setColour(LabelZT, kRed);
    LabelZT->setAlignment(Qt::AlignCenter);
    CommConnect = new QPushButton(QStringLiteral("Connect"), m_hiddenPanel);
    CommStop = new QPushButton(QStringLiteral("停止"), m_hiddenPanel);
    Command2 = new QPushButton(QStringLiteral("Hide"), m_hiddenPanel);
    new QCheckBox(QStringLiteral(" OutPut Log File :Run-Log.txt"), m_hiddenPanel);
    new QCheckBox(QStringLiteral("输出源文：log-字母 + yyyy-mm-dd.txt"), m_hiddenPanel);
    new QTextEdit(m_hiddenPanel);
    new QTextEdit(m_hiddenPanel);
    auto *fromChar = edit(QStringLiteral("6"));
    fromChar->setMaxLength(1);
    fromChar->setEnabled(false);
    for (int i = 0; i < 2; ++i) {
        auto *date = edit(QStringLiteral("    -  -"));
        date->setMaxLength(10);
        date->setEnabled(false);
    }
    // The captions beside the boxes; never changed.
    const std::pair<const char *, QString> captions[] = {
        {"Label1", QStringLiteral("HOST:")},
        {"Label2", QStringLiteral("P:")},
        {"Label3", QStringLiteral("C:")},
        {"Label4", QStringLiteral("R:")},
        {"Label6", QStringLiteral("COOK:")},
        {"Label12", QStringLiteral("5 X")},
        {"Label13", QStringLiteral("每次等待时间：")},
        {"Label14", QStringLiteral("秒")},
    };
    for (const auto &[name, text] : captions)
        (new QLabel(text, m_hiddenPanel))->setObjectName(QLatin1String(name));
    auto *label9 = new QLabel(m_hiddenPanel);
    label9->setObjectName(QStringLiteral("Label9"));
    label9->setFrameShape(QFrame::Box);
}

void form1::buildMenus()
{
    QMenu *file = menuBar()->addMenu(QStringLiteral("File"));
    m_find = file->addAction(QStringLiteral("Find Names…"));
    m_find->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    m_settings = file->addAction(QStringLiteral("Settings…"));
    m_exit = file->addAction(QStringLiteral("Exit"));
    QMenu *help = menuBar()->addMenu(QStringLiteral("Help"));
    // Shown only after a Download whose new names hit the watch list.
    m_watchHitsAction = menuBar()->addAction(QString());
    // The action sits on the menu bar itself, not in a menu, so one click runs it and its text can
    // show the count that showWatchHitCount() writes.
    m_watchHitsAction->setObjectName(QStringLiteral("m_watchHits"));
    m_watchHitsAction->setVisible(false);
    connect(m_watchHitsAction, &QAction::triggered, this, &form1::showWatchHits);
    lnk = help->addAction(QStringLiteral("Help Online"));
    help->addSeparator();
    m_about = help->addAction(QStringLiteral("About Tarnwick"));
}

// The version is appended to the label's "Version:", so a second call would add it twice. The
// timer fires only once the event loop runs, which lets the constructor return before the first
// fetch begins.
void form1::Form_Load()
{
    Lbl_version->setText(Lbl_version->text() + kProgramVersion);
    Timer1->start();
}

void form1::StopRun()
{
    m_session->harvest().StopRun();
}

void form1::Timer1_Timer()
{
    // Settings that could not be used are told once, before anything is sent.
    if (!m_env.settingsErrors.isEmpty()) {
        // The text is copied and the list emptied before the box opens, so the same problems
        // cannot be shown again. Several problems share one box, a line for each.
        const QString text = m_env.settingsErrors.join(QLatin1Char('\n'));
        m_env.settingsErrors.clear();
        m_env.prompts->warning(text);
    }
    m_session->fetchAtStartup();
}

void form1::Cmd_Initiate_Click()
{
    m_session->initiate();
}

void form1::CommSend2_Click()
{
    // Remembered before download(), because the run's state may differ when that call returns. A
    // press during an active run finds wasRunning true, so it neither replaces the watch list nor
    // reports an end; that is left to the press that started the run, and only if no run is active
    // by then.
    const bool wasRunning = m_session->harvest().isActive();
    if (!wasRunning)
        watchNewNames();
    m_session->download();
    if (!wasRunning && !m_session->harvest().isActive()) {
        showWatchHitCount();
        notifyRunEnded();
    }
}

// Chooses the archive for the run about to start and is called before each one, so a changed
// setting counts from the next Download. With the switch off, an empty database name is handed
// over in place of the stored one.
void form1::archiveFinishedDays(const Settings &settings)
{
    const QString database = settings.isOn(Settings::archiveEachDay)
                                 ? settings.value(Settings::archiveDatabase)
                                 : QString();
    // Cleared once per run, so a run shows at most one warning about archiving: if three days
    // fail, only the first one's error is told.
    m_archiveFailureTold = false;
    m_session->archiveFinishedDaysTo(
        database, true, [this](const HarvestSession::ArchivedDay &day) {
            if (day.archived || m_archiveFailureTold)
                return;
            // Set before the box opens, since the box runs an event loop of its own and another
            // failed day could be reported while it is up.
            m_archiveFailureTold = true;
            m_env.prompts->warning(QStringLiteral("A finished day could not be archived; its day "
                                                  "database keeps every name.\n") +
                                   day.error);
        });
}

// Prepares a new run: sets up archiving, hides the count of the run before and reads the watch
// terms afresh. Terms that cannot be read bring a warning with the reason but do not hold up the
// Download; the session is then handed no list.
void form1::watchNewNames()
{
    const Settings &settings = m_env.settings->settings();
    archiveFinishedDays(settings);
    QString why;
    std::optional<WatchList> list =
        WatchList::fromSettings(settings.value(Settings::watchTerms), &why);
    m_watchHitsAction->setVisible(false);
    if (!list)
        m_env.prompts->warning(QStringLiteral("The watch list is not used: ") + why +
                               QLatin1Char('.'));
    m_session->watchStoredNames(std::move(list));
}

// The session may have no hits object, which counts as zero hits here.
qsizetype form1::watchHitCount() const
{
    const WatchHits *hits = m_session->watchHits();
    return hits ? static_cast<qsizetype>(hits->hits().size()) : 0;
}

void form1::showWatchHitCount()
{
    const qsizetype hits = watchHitCount();
    // Gives "1 watch-list hit" but "3 watch-list hits"; with none the action is hidden.
    m_watchHitsAction->setText(QStringLiteral("%1 watch-list hit%2")
                                   .arg(hits)
                                   .arg(hits == 1 ? QString() : QStringLiteral("s")));
    m_watchHitsAction->setVisible(hits > 0);
}

// Opens the Finder on the span of days that have hits. m_find_Click() must come first, as it
// creates the m_finder used below.
void form1::showWatchHits()
{
    m_find_Click();
    QStringList days;
    if (const WatchHits *hits = m_session->watchHits())
        for (const WatchHits::Record &hit : hits->hits())
            days.append(hit.day);
    // The days are compared as text, which is also date order for the form yyyy-mm-dd. Hits on the
    // 3rd, 1st and 2nd of a month thus open the range from the 1st to the 3rd.
    std::sort(days.begin(), days.end());
    if (days.isEmpty())
        m_finder->showWatchHits();
    else
        m_finder->showWatchHitsOf(days.constFirst(), days.constLast());
}

// Sends a desktop notification when a run has stored names for at least one day and the user is
// not in this window, where the result can be seen anyway. The notifier is optional, so a null one
// just means silence.
void form1::notifyRunEnded()
{
    const HarvestReport &report = m_session->harvest().report();
    if (!m_env.notifier || report.namesPerDay.isEmpty() || isActiveWindow())
        return;
    QStringList days = report.namesPerDay.keys();
    // One day is named alone, several as the first "to" the last; days in between without names
    // are not told apart. With hits, a second sentence follows, such as " 3 watch-list hits."
    QString body =
        QStringLiteral("%1 names stored for %2.")
            .arg(report.names())
            .arg(days.size() == 1 ? days.constFirst()
                                  : days.constFirst() + QStringLiteral(" to ") + days.constLast());
    const qsizetype hits = watchHitCount();
    if (hits > 0)
        body += QStringLiteral(" %1 watch-list hit%2.")
                    .arg(hits)
                    .arg(hits == 1 ? QString() : QStringLiteral("s"));
    // The notification can outlive the window. The QPointer turns null when the window is
    // destroyed, so a late click then does nothing.
    QPointer<form1> window(this);
    // A click action is passed only when there are hits to show; otherwise the function is empty.
    m_env.notifier->notify(QStringLiteral("Tarnwick: harvest ended"), body,
                           hits > 0 ? std::function<void()>([window] {
                               if (window)
                                   window->showWatchHits();
                           })
                                    : std::function<void()>());
}

// Connects to the host and port that showConnectionTarget() last wrote into the hidden fields.
void form1::CommConnect_Click()
{
    m_session->connection().commConnect(TextHost->text(), TextPort->text());
}

void form1::CommClose_Click()
{
    // The stop is requested before the connection is closed, so the run has already been told to
    // end when its connection goes.
    m_session->harvest().requestStop();
    m_session->connection().close();
    LabelZT->setText(QStringLiteral("关闭连接"));
    Lbl_State->setText(QStringLiteral("Stop"));
}

void form1::CommStop_Click()
{
    m_session->harvest().requestStop();
}

void form1::Command1_Click()
{
    m_session->connection().close();
    m_exit_Click();
}

// The common way out for the menu, the Exit button and closing the frame. In the real program
// endProgram() does not return, so this window's destructor never runs; whatever must reach the
// disk has to be written before that call.
void form1::m_exit_Click()
{
    // The process ends without unwinding: the day database's file must hold
    // every record on its own before it goes.
    m_session->harvest().dayDatabase().flushToFile();
    hide();
    m_env.endProgram();
}

void form1::m_find_Click()
{
    // One Finder, beside the main window, which stays as it is.
    if (!m_finder) {
        // Made at the first use and then kept as a child of this window, so later calls only bring
        // the same Finder to the front. Until then m_finder is null, which setFoundCount() tests
        // for.
        m_finder = new FinderWindow(m_env.programFolder, *m_env.settings, this);
        m_finder->useDesktop(m_env.shell, m_env.prompts, m_env.notifier);
        m_finder->openDays(); // the most recent day, at once
    }
    m_finder->show();
    m_finder->raise();
    m_finder->activateWindow();
}

void form1::m_settings_Click()
{
    // OK writes through the settings' owner, which tells this window.
    SettingsDialog dialog(*m_env.settings, m_session->harvest().isActive(), this);
    dialog.exec();
}

void form1::Command2_Click()
{
    hide();
}

void form1::openOrSay(const QString &target)
{
    openOrTell(*m_env.shell, *m_env.prompts, target);
}

void form1::cmd_result_Click()
{
    openOrSay(m_env.programFolder + QStringLiteral("/domain/"));
}

void form1::lnk_Click()
{
    openOrSay(m_env.endpoints.webAddress);
}

void form1::Lbl_web_Click()
{
    // Takes the address from the endpoints at the time of the click, so it follows a change of the
    // settings.
    openOrSay(m_env.endpoints.webAddress);
}

void form1::m_about_Click()
{
    frmAbout about(*m_env.shell, *m_env.prompts, m_env.endpoints.webAddress);
    about.exec();
}

// Gives a column's width in pixels: its design title, trailing blanks included, plus margins. A
// column outside the three titles gives 0.
int form1::designColumnWidth(int column) const
{
    const QStringList cells = kGridFormat.split(QLatin1Char('|'));
    if (column < 0 || column >= cells.size())
        return 0;
    const QFontMetrics metrics = MSFlexGrid1->fontMetrics();
    int text = metrics.horizontalAdvance(cells.at(column));
    if (column == 2) {
        // The dates the column shows must fit whole in the grid's own font,
        // with the widest digit in every place.
        int digit = 0;
        for (char c = '0'; c <= '9'; ++c)
            digit = std::max(digit, metrics.horizontalAdvance(QLatin1Char(c)));
        // A date such as yyyy-mm-dd has eight digits and two dashes. With digits 7 and dashes 4
        // pixels wide that is 8 * 7 + 2 * 4 = 64, used when the title is narrower.
        text = std::max(text, 8 * digit + 2 * metrics.horizontalAdvance(QLatin1Char('-')));
    }
    // The cell's margins: the design's 60 twips a side, or the style's text
    // margin where that is wider.
    const int styleMargin =
        2 * (MSFlexGrid1->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, MSFlexGrid1) +
             1) +
        1;
    // At 96 dpi the design's 120 twips are 8 pixels. A style margin of 2 gives 2 * (2 + 1) + 1 =
    // 7, so the 8 win and a text of 64 makes a column of 72.
    return text + std::max(twips(2 * kCellMarginTwips), styleMargin);
}

void form1::applyDesignColumnWidths()
{
    for (int column = 0; column < 3; ++column)
        MSFlexGrid1->setColumnWidth(column, designColumnWidth(column));
}

void form1::closeEvent(QCloseEvent *event)
{
    // Closing the frame ends the program like Exit, also when a long command
    // is waiting underneath: no window-less process may keep reconnecting.
    event->accept();
    m_exit_Click();
}

QString form1::startCharacter() const
{
    return Combo_Char->text();
}

// Letter case does not matter. A character that is not in the list leaves the selection as it was,
// and the caller is not told, since the result of setText() is dropped.
void form1::setStartCharacter(const QString &character)
{
    Combo_Char->setText(character);
}

QString form1::firstDay() const
{
    return Combo_ExpDate1->text();
}

QString form1::lastDay() const
{
    return Combo_ExpDate2->text();
}

void form1::setFirstDay(const QString &day)
{
    Combo_ExpDate1->setText(day);
}

bool form1::textOutputWanted() const
{
    return Chk_OutPutDomain->isChecked();
}

bool form1::displayWanted() const
{
    // The box asks for no display, so its state is turned round here.
    return !Chk_NotDisp->isChecked();
}

QString form1::waitTimeText() const
{
    return txtWaitTime->text();
}

void form1::showConnectionTarget(const QString &host, int port)
{
    TextHost->setText(host);
    TextPort->setText(QString::number(port));
}

void form1::setStateText(const QString &text)
{
    Lbl_State->setText(text);
}

void form1::setProgressText(const QString &text)
{
    LabelZT->setText(text);
}

void form1::setFoundCount(qint64 records)
{
    Lbl_Found->setText(QStringLiteral("Found: ") + QString::number(records) +
                       QStringLiteral(" domains"));
    // Told after each stored page: the Finder reads the page's names.
    if (m_finder)
        m_finder->followDay(m_session->harvest().dayDatabase().boundPath());
}

void form1::showDayRecords(QAbstractItemModel *records)
{
    // Without a model the grid keeps showing what it has.
    if (!records)
        return;
    // A new model resets the header's sections: the design widths first,
    // then the name column's own.
    MSFlexGrid1->setModel(records);
    applyDesignColumnWidths();
    // Replaces the design width of the name column, which the call above has just set, with 2200
    // twips, 147 pixels at 96 dpi.
    MSFlexGrid1->setColumnWidth(1, twips(kNameColumnTwips));
}

bool form1::harvestRunning() const
{
    return m_session->harvest().isRunning();
}

void form1::fillDayPickers(const QStringList &days, const QString &first, const QString &last)
{
    // Both lists are emptied first, or a second fill would show each day twice. The items must be
    // in before setText(), which can only select a day the list holds; a day not among them leaves
    // the selection alone.
    Combo_ExpDate1->clear();
    Combo_ExpDate2->clear();
    Combo_ExpDate1->addItems(days);
    Combo_ExpDate2->addItems(days);
    Combo_ExpDate1->setText(first);
    Combo_ExpDate2->setText(last);
}

void form1::EnableHarvestControls()
{
    // Selects "a" again each time the controls are enabled, in place of an earlier choice.
    Combo_Char->setText(QStringLiteral("a"));
    Combo_Char->setEnabled(true);
    Combo_ExpDate1->setEnabled(true);
    Combo_ExpDate2->setEnabled(true);
    Chk_OutPutDomainDataBase->setEnabled(true);
    Chk_OutPutDomain->setEnabled(true);
}

void form1::openWebAddress(const QString &address)
{
    openOrSay(address);
}
