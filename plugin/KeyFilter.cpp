#include "plugin/KeyFilter.h"

#include <windows.h>

namespace {

bool MayBeBrowserShortcut(const KeyCombination& key) {
    const bool isModifier = key.uKey == VK_SHIFT || key.uKey == VK_CONTROL || key.uKey == VK_MENU;
    const bool isFunctionKey = key.uKey >= VK_F1 && key.uKey <= VK_F24;
    return isModifier || isFunctionKey || key.bCtrl || key.bAlt || key.bShift;
}

}  // namespace

KeyFilter KeyFilter::Initial() {
    KeyFilter filter;
    filter.m_passKeys = {{.uKey = VK_F4, .bAlt = true}, {.uKey = VK_F11}};
    return filter;
}

bool KeyFilter::Intercepts(const KeyCombination& key) const {
    if (m_passAllKey || m_passKeys.contains(key)) return false;
    return m_interceptAllKey || m_interceptKeys.contains(key) || MayBeBrowserShortcut(key);
}
