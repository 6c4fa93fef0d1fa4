// The one dark theme of the application: the colour scheme, the palette and style sheet built from it, and the
// extra colours views may look up.
#pragma once

#include <QColor>
#include <QPalette>
#include <QString>

class QApplication;

namespace velmora {

/// The colours a theme carries besides its scheme.
struct VelmoraColors
{
    QColor panel;
    QColor border;
    QColor success;
    QColor warning;
    QColor danger;

    friend bool operator==(const VelmoraColors&, const VelmoraColors&) = default;
};

/// The scheme's colours, named by their role.
struct ColorScheme
{
    QColor primary, onPrimary;
    QColor secondary, onSecondary;
    QColor error, onError;
    QColor surface, onSurface;
    QColor background, onBackground;
};

/// The colours of JSON text, by the kind of token.
struct SyntaxColors
{
    QColor key;
    QColor string;
    QColor number;
    QColor literal; // true, false, null
    QColor punctuation;
    friend bool operator==(const SyntaxColors&, const SyntaxColors&) = default;
};

/// The colours views paint with by hand, by role: everything drawn outside the style sheet.
struct PaintColors
{
    QColor text;         // text and icons on a panel
    QColor brightText;   // names, and the text of what is selected
    QColor softText;     // secondary labels
    QColor mutedText;    // hints, chevrons, counts
    QColor faintLine;    // the edge of an unchecked box
    QColor disabled;     // icons switched off, a drag handle's grip
    QColor rowFill;      // a list row at rest
    QColor selectedFill; // the selected row
    QColor hoverFill;    // a row under the pointer
    QColor dropFill;     // where a drag would land
    QColor popupFill;    // a drag's card, a waterfall's tip
    QColor attribute;    // a header's name
    QColor invalid;      // a placeholder nothing defines
    QColor backdropTop;  // the start page's backdrop, top to bottom, and its grid
    QColor backdropBottom;
    QColor backdropLines;
};

/// The colours that tell things apart: each HTTP method's chip, and each phase of an exchange's timeline.
struct SignalColors
{
    QColor get, post, put, patch, del, otherMethod;
    QColor dns, connect, tls, firstByte, download, total;
};

struct VelmoraTheme
{
    bool dark = true;
    ColorScheme scheme;
    QColor pageBackground;
    QColor canvas; // menus and drop-down lists
    QColor divider;
    QColor topBar;
    QColor card;
    QColor fieldFill;
    QColor chip;
    VelmoraColors colors;
    SyntaxColors syntax;
    PaintColors paint;
    SignalColors signal;
    QPalette palette;
    QString styleSheet;
};

class AppTheme
{
public:
    /// Builds the dark theme anew on every call.
    static VelmoraTheme darkTheme();
    /// The theme the application shows, built once: what painting code reads its colours from.
    static const VelmoraTheme& shown();
    /// Fusion style, the palette and the style sheet, whatever the system prefers.
    static void apply(QApplication& application, const VelmoraTheme& theme);
};

} // namespace velmora
