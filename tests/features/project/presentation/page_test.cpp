// Sets the page up for each test and takes it down after.
#include "tests/features/project/presentation/page_test.h"

namespace velmora::test {

// Qt Test calls this once, before the first test. The theme is set on the application object
// itself, so it is in place before init() builds a page.
void PageTest::initTestCase()
{
    AppTheme::apply(*qApp, AppTheme::darkTheme());
}

void PageTest::init()
{
    m_root = std::make_unique<QTemporaryDir>();
    m_data = std::make_unique<QTemporaryDir>();
    m_services = std::make_unique<TestServices>(m_data->path());
    m_controller = std::make_unique<VelmoraController>(m_services->services(), FolderPicker{});
    // Waits on the event loop until the controller has initialized, so the page is built on a
    // ready one.
    awaitOnLoop(m_controller->initialized());
    Questions dialogs = desktopQuestions();
    // Copied out before dialogs.prompt is replaced and captured by value, so an unscripted call
    // reaches the real prompt and not the lambda itself.
    const auto realPrompt = dialogs.prompt;
    dialogs.prompt = [this, realPrompt](QWidget* parent, const QString& title, const QString& label,
                                        const QString& initial) {
        if (!m_scripted) return realPrompt(parent, title, label, initial);
        // The question is recorded before m_duringPrompt runs and the answer is read after it, so
        // the hook can look at the question and still set the answer.
        m_prompts << title + "|" + label + "|" + initial;
        if (m_duringPrompt) m_duringPrompt();
        return m_promptAnswer;
    };
    dialogs.ask = [this](QWidget*, const QString& message, const QString& accept) {
        m_asks << message + "|" + accept;
        return m_askAnswer;
    };
    dialogs.askToSave = [this](QWidget*, const QStringList& names) {
        m_saveQuestions << names.join(QStringLiteral(", "));
        return m_saveChoice;
    };
    dialogs.choose = [this](QWidget*, const QString& title, const QStringList& entries) {
        m_paletteTitles << title;
        m_paletteShown.push_back(entries);
        return m_paletteChoice;
    };
    dialogs.chooseFolder = [this](QWidget*, const QString&) { return m_chosenFolder; };
    m_questions = dialogs;
    m_page = std::make_unique<VelmoraHomePage>(controller(), dialogs);
    m_page->resize(1440, 860);
    m_page->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_page.get()));
}

void PageTest::cleanup()
{
    m_paletteShown.clear();
    m_paletteTitles.clear();
    m_paletteChoice.reset();
    m_scripted = false;
    m_askAnswer = true;
    m_asks.clear();
    m_saveChoice = SaveChoice::Cancel;
    m_saveQuestions.clear();
    // The page was built on a reference to the controller, so it has to go first.
    m_page.reset();
    m_controller.reset();
}

// Matches by prefix, so text after the name in a button's label does not matter.
QPushButton* PageTest::segment(const QString& name)
{
    for (QPushButton* button : m_page->findChildren<QPushButton*>(QStringLiteral("sectionSegment")))
        // The response's own segments (Body, Headers, Timeline, Tests) are not the editor's sections.
        if (button->text().startsWith(name) && button->isVisibleTo(m_page.get()) &&
            !button->property("compact").toBool())
            return button;
    return nullptr;
}

} // namespace velmora::test
