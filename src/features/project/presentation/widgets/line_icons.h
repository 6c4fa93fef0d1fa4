// Small line icons drawn in code, so every one renders alike whatever fonts the machine has.
#pragma once

#include <QColor>
#include <QIcon>

namespace velmora {

enum class LineIcon {
    Folder, Book, Chat, Key, Cloud, Braces, Sliders, Info, Home, Refresh, Schema, Terminal, Code, History, Open,
    Close, ChevronDown, ChevronUp, ChevronRight, Search, Plus, Bin, Save, Copy, Play, Pencil
};

QIcon lineIcon(LineIcon icon, const QColor& color = QColor(0xE2E8F0), int size = 20);

} // namespace velmora
