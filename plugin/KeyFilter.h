// Which keys the browser gets to see, and which the plug-in keeps from it.
#pragma once

#include <compare>
#include <cstdint>
#include <set>

struct KeyCombination {
    uint32_t uKey = 0;  // a virtual-key code
    bool bCtrl = false;
    bool bAlt = false;
    bool bShift = false;

    auto operator<=>(const KeyCombination&) const = default;
};

struct KeyFilter {
    std::set<KeyCombination> m_passKeys;
    std::set<KeyCombination> m_interceptKeys;
    bool m_passAllKey = false;
    bool m_interceptAllKey = false;
    bool m_interceptMouseMessage = true;

    // What an instance starts with: the player can still close the browser and switch it to full screen.
    static KeyFilter Initial();

    bool Intercepts(const KeyCombination& key) const;
};
