// Builds the dark theme and applies it to the whole application.
#include "theme/app_theme.h"

#include <QApplication>
#include <QStyleFactory>

#include <algorithm>

namespace velmora {
namespace {

// Turns a set of colours into what Qt draws with: a QPalette and a style sheet. The dark theme's
// colours are filled in first, and the palette and the sheet are then derived from them, so a
// colour assigned after that point would reach neither. The sheet's rules are kept as text with
// numbered places, and one step puts the theme's colours into those places. One built theme is
// kept for the life of the process for painting code to read, and a separate step hands a theme's
// palette and sheet to the application.
QPalette buildPalette(const VelmoraTheme& theme)
{
    // Roles that are not set here, such as Light and Shadow, are left for Qt to fill from its
    // default palette.
    QPalette palette;
    const QColor white(Qt::white);
    palette.setColor(QPalette::Window, theme.pageBackground);
    palette.setColor(QPalette::WindowText, white);
    palette.setColor(QPalette::Base, theme.fieldFill);
    palette.setColor(QPalette::AlternateBase, theme.scheme.surface);
    palette.setColor(QPalette::Text, white);
    palette.setColor(QPalette::BrightText, white);
    palette.setColor(QPalette::Button, theme.card);
    palette.setColor(QPalette::ButtonText, white);
    // The highlight and the text on it belong together: the accent is a light blue, so its text is
    // black. The style sheet repeats the pair as %7 with the word black, so a new onPrimary
    // changes the palette's selections but not the selections drawn by the sheet.
    palette.setColor(QPalette::Highlight, theme.scheme.primary);
    palette.setColor(QPalette::HighlightedText, theme.scheme.onPrimary);
    palette.setColor(QPalette::Link, theme.scheme.primary);
    palette.setColor(QPalette::ToolTipBase, theme.canvas);
    palette.setColor(QPalette::ToolTipText, white);
    // Written out here with the same value as the theme's mutedText, so a change there does not
    // move the placeholder's colour.
    palette.setColor(QPalette::PlaceholderText, QColor(0x94, 0xA3, 0xB8));
    palette.setColor(QPalette::Mid, theme.divider);
    palette.setColor(QPalette::Dark, theme.divider);
    // setColor without a group writes a role for the active, inactive and disabled groups at once.
    // These three calls must therefore stay below the white ones: placed above them, they would be
    // overwritten and disabled text would come out white.
    palette.setColor(QPalette::Disabled, QPalette::Text, QColor(0x64, 0x74, 0x8B));
    palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x64, 0x74, 0x8B));
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x64, 0x74, 0x8B));
    return palette;
}

// The widgets' own rules: fields, buttons, lists, check boxes. Colours by number, as buildStyleSheet gives them.
QString controlRules()
{
    // A selector with a property, such as [chip="true"], is more specific than the bare widget
    // type, so the chip rule wins although the plain QPushButton rule stands below it. Qt reads
    // such a property when it polishes the widget: code that changes it later has to have the
    // widget polished again to see the new look. The focused primary button keeps its size because
    // its border and padding add up to the usual padding: 2 + 5 = 7 px upright and 2 + 12 = 14 px
    // across.
    return QStringLiteral(
        "QMainWindow, QDialog { background: %1; color: white; }\n"
        "QMenu, QComboBox QAbstractItemView { background: %2; color: white; border: 1px solid %3; }\n"
        "QFrame[card=\"true\"] { background: %5; border: 1px solid %3; border-radius: 12px; }\n"
        "QLineEdit, QPlainTextEdit, QTextEdit, QComboBox {"
        " background: %6; color: white; border: 1px solid %3; border-radius: 10px; padding: 4px 8px; }\n"
        // A list below the field, as a menu opens: one laid over the field takes the release of the press
        // that opened it for a choice, and near the screen's edge that is another entry than the shown one.
        "QComboBox { combobox-popup: 0; }\n"
        "QComboBox QAbstractItemView { padding: 4px; outline: none; }\n"
        "QComboBox QAbstractItemView::item { min-height: 28px; padding: 0 8px; border-radius: 6px; }\n"
        "QComboBox QAbstractItemView::item:selected { background: %7; color: black; }\n"
        "QLineEdit:focus, QPlainTextEdit:focus, QTextEdit:focus, QComboBox:focus {"
        " border-color: %7; }\n"
        "QLineEdit[undefinedVariable=\"true\"], QPlainTextEdit[undefinedVariable=\"true\"] {"
        " border-color: #F87171; }\n"
        "QLineEdit[switchedOff=\"true\"] { color: #7C8BA1; }\n"
        "QPushButton[chip=\"true\"] { background: %8; color: white; border: 1px solid %3;"
        " border-radius: 8px; padding: 2px 10px; }\n"
        "QPushButton[chip=\"true\"]:checked { background: %7; color: black; }\n"
        "QToolTip { background: %2; color: white; border: 1px solid %3; padding: 4px 6px; }\n"
        "QPushButton { background: %5; color: white; border: 1px solid %3; border-radius: 8px; padding: 7px 14px; }\n"
        "QPushButton:hover { border-color: %7; }\n"
        "QPushButton:focus { border-color: %7; }\n"
        "QPushButton:disabled { color: #64748B; }\n"
        "QPushButton[primary=\"true\"] { background: %7; color: black; border: none; font-weight: 600; }\n"
        "QPushButton[primary=\"true\"]:disabled { background: %3; color: #CBD5E1; }\n"
        // A filled button's ring is a light tint of the accent, the border taking the padding's room.
        "QPushButton[primary=\"true\"]:focus { border: 2px solid #DBEAFE; padding: 5px 12px; }\n"
        "QPushButton, QToolButton { outline: none; }\n"
        "QCheckBox { color: white; spacing: 8px; }\n"
        "QCheckBox::indicator { width: 14px; height: 14px; border: 1px solid #64748B; border-radius: 3px;"
        " background: %6; }\n"
        "QCheckBox::indicator:checked { background: %7; border-color: %7; }\n"
        "QCheckBox:focus { color: %7; }\n"
        "QCheckBox::indicator:focus { border: 2px solid white; }\n"
        "QPushButton[flat=\"true\"] { background: transparent; border: 1px solid transparent; border-radius: 6px; "
        "color: %7; }\n"
        "QPushButton[flat=\"true\"]:focus { border-color: %7; }\n"
        "QToolButton { background: transparent; border: 1px solid transparent; border-radius: 8px; padding: 5px; }\n"
        "QToolButton:hover { background: %5; border-color: %3; }\n"
        "QToolButton:focus { background: %5; border-color: %7; }\n"
        "QToolButton:disabled { background: transparent; }\n"
        "QListWidget { background: %6; color: white; border: 1px solid %3; border-radius: 10px; padding: 4px; }\n"
        "QListWidget::item { padding: 8px 10px; border-radius: 6px; }\n"
        "QListWidget::item:selected { background: %5; color: white; }\n"
        "QScrollArea { background: transparent; }\n"
        "QScrollArea > QWidget > QWidget { background: transparent; }\n");
}

// The rules of the screens' parts, by their object names.
QString partRules()
{
    // A rule matches any widget carrying the object name, so renaming a widget silently drops its
    // look. Rules for one name add up: #infoLabel gets its colour from one line and its font size
    // from another. The white #metricValue rule stands below the statusClass ones and still gives
    // way to them, since a property makes a selector more specific; a statusClass value not listed
    // here stays white. The colours written out as hex do not follow the theme.
    return QStringLiteral(
        "#topBar { background: %4; border-bottom: 1px solid %3; }\n"
        "#topBarTitle { font-size: 16px; font-weight: 700; color: white; }\n"
        "#messageBanner { background: #172554; border-bottom: 1px solid %3; }\n"
        "#messageText { color: white; }\n"
        "#welcomeLine { color: #94A3B8; font-size: 15px; }\n"
        "#productName { color: white; font-size: 48px; font-weight: 800; }\n"
        "#tagline { color: #CBD5E1; font-size: 16px; }\n"
        "#featureBadge { background: %5; border: 1px solid %3; border-radius: 15px; }\n"
        "#badgeText { color: #E2E8F0; }\n"
        "#sectionTitle { color: white; font-size: 17px; font-weight: 700; }\n"
        "#launcherPanel { border: 1px solid %3; border-radius: 12px; background: %6; }\n"
        "#launcherHeading { color: white; font-size: 15px; font-weight: 600; }\n"
        "#launcherText, #dividerText, #recentProjectsEmpty, #tileDate, #versionText { color: #94A3B8; }\n"
        "#tilePath { color: #CBD5E1; }\n"
        "#tileName { color: white; font-weight: 700; }\n"
        "#dividerLine { background: %3; }\n"
        "#recentProjectTile { background: %6; border: 1px solid %3; border-radius: 10px; }\n"
        "#recentProjectTile:hover { background: #162033; border-color: #475569; }\n"
        "#recentProjectsEmpty { border: 1px solid %3; border-radius: 10px; padding: 18px; background: %6; }\n"
        "#collectionsPanel { background: rgba(30, 41, 59, 89); }\n"
        "#requestEditor { background: %1; }\n"
        "#responseViewer { background: %1; }\n"
        "QComboBox::drop-down { border: none; background: transparent; width: 24px; }\n"
        "QListWidget { outline: none; }\n"
        "#topBarSeparator { background: %3; }\n"
        "#collectionsTitle { color: white; font-size: 16pt; font-weight: 600; }\n"
        "#fieldLabel { color: #94A3B8; font-size: 9pt; }\n"
        "#editorTitle { color: white; font-weight: 600; }\n"
        "#editorPlaceholder { color: #94A3B8; }\n"
        "#metadataChip { background: %8; color: white; border: 1px solid %3; border-radius: 8px; padding: 2px 10px; }\n"
        "#bodyError, #checkProblems { color: #F87171; }\n"
        "#bodyFileOutside { color: #FBBF24; }\n"
        "#inheritedNote { color: #94A3B8; font-size: 9pt; }\n"
        "#filterStatus, #findCount { color: #94A3B8; }\n"
        "#filterStatus[bad=\"true\"] { color: #F87171; }\n"
        "#wrapLines { padding: 6px 12px; }\n"
        "#wrapLines:checked { background: %7; color: black; border-color: %7; }\n"
        "#sectionSegment { border-radius: 0; padding: 6px 18px; }\n"
        "#sectionSegment:checked { background: %7; color: black; border-color: %7; }\n"
        "#sectionSegment[compact=\"true\"] { padding: 6px 11px; }\n"
        "#collectionsEmpty, #topBarProject { color: #94A3B8; }\n"
        "#metricValue[statusClass=\"2xx\"] { color: #34D399; }\n"
        "#metricValue[statusClass=\"3xx\"] { color: #60A5FA; }\n"
        "#metricValue[statusClass=\"4xx\"] { color: #FBBF24; }\n"
        "#metricValue[statusClass=\"5xx\"], #metricValue[statusClass=\"error\"] { color: #F87171; }\n"
        "#metricValue[statusClass=\"cancelled\"] { color: #94A3B8; }\n"
        "#requestTab { background: %5; border: 1px solid %3; border-radius: 8px; }\n"
        "#requestTab[selected=\"true\"] { border-color: %7; background: #1E3A5F; }\n"
        "#requestTabName { background: transparent; border: none; padding: 2px 4px; color: white; }\n"
        "#dirtyDot { color: %7; }\n"
        "#toast { background: #1E293B; border: 1px solid #475569; border-radius: 10px; }\n"
        "#toastText { color: white; }\n"
        "#variableCard { background: #1E293B; border: 1px solid #475569; border-radius: 6px; }\n"
        "#variableCardText { color: white; }\n"
        "#toastAction { background: transparent; color: %7; border: none; font-weight: 600; padding: 4px 10px; }\n"
        "#toastAction:hover, #toastAction:focus { text-decoration: underline; }\n"
        "#dialogTitle { color: white; font-size: 16px; font-weight: 700; }\n"
        "#responseEmpty, #responseDropped, #metricLabel { color: #94A3B8; }\n"
        "#sectionHeading { color: white; font-weight: 700; font-size: 14px; }\n"
        "#variablesHeading { color: white; font-weight: 600; }\n"
        "#variableList, #historyList, #environmentList, #timeline, #collectionsTree { background: transparent; }\n"
        "#dimText, #infoLabel { color: #94A3B8; }\n"
        "#infoLabel, #smallHint { font-size: 9pt; }\n"
        "#infoValue, #changeLine, #noteLine, #bannerText { color: white; }\n"
        "#updateBanner { background: #1E3A5F; border-bottom: 1px solid %3; }\n"
        "#specBanner { background: #2A2410; border-bottom: 1px solid %3; }\n"
        "#metricLabel { font-size: 9pt; }\n"
        "#metricValue { color: white; font-size: 15px; font-weight: 700; }\n"
        "#codePanel { background: #0B1220; border: 1px solid %3; border-radius: 10px; padding: 3px; }\n"
        "#jsonTree { background: transparent; border: none; outline: none; }\n"
        "#jsonTree::item:selected, #jsonTree::branch:selected { background: transparent; }\n"
        "#errorTitle { color: #F87171; border: none; background: transparent; font-weight: 600; text-align: left; "
        "padding: 4px 0; }\n"
        "#errorDetails { color: #E2E8F0; }\n"
        "QScrollBar:vertical { background: transparent; width: 10px; margin: 2px; }\n"
        "QScrollBar:horizontal { background: transparent; height: 10px; margin: 2px; }\n"
        "QScrollBar::handle { background: %3; border-radius: 4px; min-height: 24px; min-width: 24px; }\n"
        "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }\n"
        "QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }\n");
}

// The two rule texts are joined before the colours go in, because arg with several strings hands
// them out in ascending order to the numbers it finds. controlRules has no %4 and partRules has no
// %2, so filling either part alone would shift the later colours by one place; joined, all of 1 to
// 8 occur. The order of the arguments is the meaning of the numbers, so a new colour goes at the
// end as %9.
QString buildStyleSheet(const VelmoraTheme& theme)
{
    // Gives #rrggbb, for example #334155 for the divider, and drops the alpha. The eight colours
    // passed through it are opaque; a translucent one would turn solid here and would need another
    // form, such as the rgba() used for #collectionsPanel.
    const auto hex = [](const QColor& color) { return color.name(QColor::HexRgb); };
    // %1 page, %2 canvas, %3 divider, %4 top bar, %5 card, %6 field, %7 accent, %8 chip.
    return QString(controlRules() + partRules())
        .arg(hex(theme.pageBackground), hex(theme.canvas), hex(theme.divider), hex(theme.topBar), hex(theme.card),
             hex(theme.fieldFill), hex(theme.scheme.primary), hex(theme.chip));
}

} // namespace

// Fills the theme in two stages, first the plain colours and then the palette and sheet made from
// them. The groups are written with designated initialisers, which C++ accepts only in the order
// the members are declared, so reordering a struct in the header means reordering its block here.
VelmoraTheme AppTheme::darkTheme()
{
    VelmoraTheme theme;
    theme.dark = true;
    // A QColor made from one hex number ignores the alpha and is opaque, so 0x60A5FA needs no
    // leading FF. The window's background comes from pageBackground below and not from this
    // scheme's background.
    theme.scheme = ColorScheme{
        .primary = QColor(0x60A5FA),
        .onPrimary = QColor(Qt::black),
        .secondary = QColor(0x38BDF8),
        .onSecondary = QColor(Qt::black),
        .error = QColor(0xF87171),
        .onError = QColor(Qt::black),
        .surface = QColor(0x0F172A),
        .onSurface = QColor(Qt::white),
        .background = QColor(0x121212),
        .onBackground = QColor(Qt::white),
    };
    // The page colour is also the lower end of the start page's gradient, backdropBottom further
    // down: change both, or the backdrop no longer ends in the page's colour. The top bar and the
    // canvas share one value, as do the card and the chip, but they are separate fields and
    // separate places in the style sheet.
    theme.pageBackground = QColor(0x111827);
    theme.canvas = QColor(0x0F172A);
    theme.divider = QColor(0x334155);
    theme.topBar = QColor(0x0F172A);
    theme.card = QColor(0x1E293B);
    theme.fieldFill = QColor(0x0B1220);
    theme.chip = QColor(0x1E293B);
    theme.colors.panel = QColor(0x1E293B);
    theme.colors.border = QColor(0x334155);
    // The style sheet's status and error rules write these three values out as #34D399, #FBBF24
    // and #F87171, so a change here has to be repeated in the rules.
    theme.colors.success = QColor(0x34D399);
    theme.colors.warning = QColor(0xFBBF24);
    theme.colors.danger = QColor(0xF87171);
    theme.syntax = SyntaxColors{.key = QColor(0xFDE68A),
                                .string = QColor(0x86EFAC),
                                .number = QColor(0x7DD3FC),
                                .literal = QColor(0xF9A8D4),
                                .punctuation = QColor(0xCBD5E1)};
    // The fills given as four numbers are the accent, 0x60A5FA = 96, 165, 250, with a low alpha,
    // so what lies beneath shows through: 20 of 255 is about 8 % for the hovered row, 24 about 9 %
    // for the drop target, and 26 about 10 % for the backdrop's lines.
    theme.paint = PaintColors{.text = QColor(0xE2E8F0),
                              .brightText = QColor(Qt::white),
                              .softText = QColor(0xCBD5E1),
                              .mutedText = QColor(0x94A3B8),
                              .faintLine = QColor(0x64748B),
                              .disabled = QColor(0x475569),
                              .rowFill = QColor(0x0F172A),
                              .selectedFill = QColor(0x1E3A5F),
                              .hoverFill = QColor(96, 165, 250, 20),
                              .dropFill = QColor(96, 165, 250, 24),
                              .popupFill = QColor(0x1E293B),
                              .attribute = QColor(0x93C5FD),
                              .invalid = QColor(0xF87171),
                              .backdropTop = QColor(0x0B1220),
                              .backdropBottom = QColor(0x111827),
                              .backdropLines = QColor(0x60, 0xA5, 0xFA, 26)};
    // Colours are distinct within the methods and within the phases, but not across the two
    // groups: get and download share one, as do put and connect. Views that show both side by side
    // cannot rely on the colour alone.
    theme.signal = SignalColors{.get = QColor(0x34D399),
                                .post = QColor(0x60A5FA),
                                .put = QColor(0xFBBF24),
                                .patch = QColor(0xA78BFA),
                                .del = QColor(0xF87171),
                                .otherMethod = QColor(0x94A3B8),
                                .dns = QColor(0xA78BFA),
                                .connect = QColor(0xFBBF24),
                                .tls = QColor(0xF472B6),
                                .firstByte = QColor(0x60A5FA),
                                .download = QColor(0x34D399),
                                .total = QColor(0x94A3B8)};
    theme.palette = buildPalette(theme);
    theme.styleSheet = buildStyleSheet(theme);
    return theme;
}

// The local static is built on the first call, and the language makes that initialisation happen
// once even with several threads. The reference stays valid until the process ends. Applying some
// other theme does not change what this returns, so painting code would then disagree with the
// palette and the sheet.
const VelmoraTheme& AppTheme::shown()
{
    static const VelmoraTheme theme = darkTheme();
    return theme;
}

// The style is set first, so that the theme's palette is laid over the style's own standard one
// rather than the other way round. The sheet comes last and overrides both for the widgets its
// rules match.
void AppTheme::apply(QApplication& application, const VelmoraTheme& theme)
{
    // create gives null when there is no style of that name, and the current style then stays.
    // QApplication takes ownership of the style it is given, so nothing here deletes it.
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) QApplication::setStyle(fusion);
    QApplication::setPalette(theme.palette);
    application.setStyleSheet(theme.styleSheet);
}

} // namespace velmora
