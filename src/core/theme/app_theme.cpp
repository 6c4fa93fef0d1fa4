// Builds the dark theme and applies it to the whole application.
#include "core/theme/app_theme.h"

#include <QApplication>
#include <QStyleFactory>

#include <algorithm>

namespace velmora {
namespace {

// Fills a theme with fixed dark colours, derives a palette and a style sheet from them, and puts
// both on the application. darkTheme() has to set the colours before it calls the two builders,
// because these copy the values: a colour changed later shows only once both are built again.
// apply() just hands over the finished results. Apart from that path, VelmoraColors::lerp() blends
// two colour sets channel by channel.
int lerpChannel(int a, int b, double t)
{
    return std::clamp(static_cast<int>(a + (b - a) * t), 0, 255);
}

// Alpha is blended like the other channels. Fractions are cut off: red 52 to 251 at t = 0.5 gives
// 151.5, so 151. Outside 0 to 1 the clamp keeps the channel valid: t = 1.5 gives 350, so 255.
QColor lerpColor(const QColor& a, const QColor& b, double t)
{
    return QColor(lerpChannel(a.red(), b.red(), t), lerpChannel(a.green(), b.green(), t),
                  lerpChannel(a.blue(), b.blue(), t), lerpChannel(a.alpha(), b.alpha(), t));
}

QPalette buildPalette(const VelmoraTheme& theme)
{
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
    palette.setColor(QPalette::Highlight, theme.scheme.primary);
    palette.setColor(QPalette::HighlightedText, theme.scheme.onPrimary);
    palette.setColor(QPalette::Link, theme.scheme.primary);
    palette.setColor(QPalette::ToolTipBase, theme.canvas);
    palette.setColor(QPalette::ToolTipText, white);
    palette.setColor(QPalette::PlaceholderText, QColor(0x94, 0xA3, 0xB8));
    palette.setColor(QPalette::Mid, theme.divider);
    palette.setColor(QPalette::Dark, theme.divider);
    // setColor() without a group sets the role for all groups, so the disabled greys must come
    // after the white set above or they would be overwritten.
    palette.setColor(QPalette::Disabled, QPalette::Text, QColor(0x64, 0x74, 0x8B));
    palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x64, 0x74, 0x8B));
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x64, 0x74, 0x8B));
    return palette;
}

QString buildStyleSheet(const VelmoraTheme& theme)
{
    // HexRgb drops alpha, so a translucent theme colour would appear opaque in the sheet.
    const auto hex = [](const QColor& color) { return color.name(QColor::HexRgb); };
    // The card and chip rules match dynamic properties of the widgets. A property changed after
    // the sheet was applied takes effect only when the widget is polished again.
    return QStringLiteral(
               "QMainWindow, QDialog { background: %1; color: white; }\n"
               "QMenu, QComboBox QAbstractItemView { background: %2; color: white; border: 1px solid %3; }\n"
               "QToolBar, QMenuBar { background: %4; border: none; }\n"
               "QFrame[card=\"true\"] { background: %5; border: 1px solid %3; border-radius: 12px; }\n"
               "QLineEdit, QPlainTextEdit, QTextEdit, QComboBox, QSpinBox {"
               " background: %6; color: white; border: 1px solid %3; border-radius: 10px; padding: 4px 8px; }\n"
               "QLineEdit:focus, QPlainTextEdit:focus, QTextEdit:focus, QComboBox:focus, QSpinBox:focus {"
               " border-color: %7; }\n"
               "QPushButton[chip=\"true\"] { background: %8; color: white; border: 1px solid %3;"
               " border-radius: 8px; padding: 2px 10px; }\n"
               "QPushButton[chip=\"true\"]:checked { background: %7; color: black; }\n"
               "QSplitter::handle { background: %3; }\n")
        .arg(hex(theme.pageBackground), hex(theme.canvas), hex(theme.divider), hex(theme.topBar), hex(theme.card),
             hex(theme.fieldFill), hex(theme.scheme.primary), hex(theme.chip));
}

} // namespace

VelmoraColors VelmoraColors::lerp(const ThemeExtension* other, double t) const
{
    // The cast yields null for a null pointer as well as for another kind of extension; both
    // return this set unchanged.
    const auto* colors = dynamic_cast<const VelmoraColors*>(other);
    if (!colors) return *this;
    VelmoraColors mixed;
    mixed.panel = lerpColor(panel, colors->panel, t);
    mixed.border = lerpColor(border, colors->border, t);
    mixed.success = lerpColor(success, colors->success, t);
    mixed.warning = lerpColor(warning, colors->warning, t);
    mixed.danger = lerpColor(danger, colors->danger, t);
    return mixed;
}

VelmoraTheme AppTheme::darkTheme()
{
    VelmoraTheme theme;
    theme.dark = true;
    theme.scheme = ColorScheme{
        .primary = QColor(0x60A5FA), .onPrimary = QColor(Qt::black),
        .secondary = QColor(0x38BDF8), .onSecondary = QColor(Qt::black),
        .error = QColor(0xF87171), .onError = QColor(Qt::black),
        .surface = QColor(0x0F172A), .onSurface = QColor(Qt::white),
        .background = QColor(0x121212), .onBackground = QColor(Qt::white),
    };
    theme.pageBackground = QColor(0x111827);
    theme.canvas = QColor(0x0F172A);
    theme.divider = QColor(0x334155);
    theme.topBar = QColor(0x0F172A);
    theme.card = QColor(0x1E293B);
    theme.fieldFill = QColor(0x0B1220);
    theme.chip = QColor(0x1E293B);
    // Neither builder reads this group. Panel and border hold the same values as card and divider
    // but are separate copies, so a change to one leaves the other as it was.
    theme.colors.panel = QColor(0x1E293B);
    theme.colors.border = QColor(0x334155);
    theme.colors.success = QColor(0x34D399);
    theme.colors.warning = QColor(0xFBBF24);
    theme.colors.danger = QColor(0xF87171);
    theme.palette = buildPalette(theme);
    theme.styleSheet = buildStyleSheet(theme);
    return theme;
}

void AppTheme::apply(QApplication& application, const VelmoraTheme& theme)
{
    // The style goes first because changing it can reset the palette. Fusion draws from the
    // palette, which native styles may partly ignore; if it cannot be created, the current style
    // stays.
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) QApplication::setStyle(fusion);
    QApplication::setPalette(theme.palette);
    application.setStyleSheet(theme.styleSheet);
}

} // namespace velmora
