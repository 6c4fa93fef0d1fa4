// Small line icons drawn in code, so every one renders alike whatever fonts the machine has.
#pragma once

#include <QColor>
#include <QIcon>

namespace velmora {

enum class LineIcon
{
    Folder,
    Book,
    Chat,
    Key,
    Cloud,
    Braces,
    Sliders,
    Info,
    Home,
    Refresh,
    Schema,
    Terminal,
    Code,
    History,
    Open,
    Close,
    ChevronDown,
    ChevronUp,
    ChevronRight,
    Search,
    Plus,
    Bin,
    Save,
    Copy,
    Play,
    Pencil
};

/// Drawn in `color`, or in the theme's text colour when none is given.
QIcon lineIcon(LineIcon icon, const QColor& color = {}, int size = 20);

} // namespace velmora
