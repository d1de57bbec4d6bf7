#pragma once

#include <algorithm>
#include <vector>

#include "plugin/activex/framework/Com.h"

// An IEnumXxx over a snapshot. `Export` turns an item into the element that the caller owns.
template <typename Interface, typename Item, auto Export>
class Enumerator final : public ComObject<Interface> {
public:
    using Element = decltype(Export(std::declval<Item>()));

    explicit Enumerator(std::vector<Item> items, size_t position = 0)
        : m_items(std::move(items)), m_position(position) {}

    STDMETHODIMP Next(ULONG count, Element* elements, ULONG* fetched) override {
        if (!elements || (!fetched && count != 1)) return E_POINTER;
        const ULONG available = Available(count);
        for (ULONG i = 0; i < available; ++i) elements[i] = Export(m_items[m_position + i]);
        if (fetched) *fetched = available;
        return Skip(count);
    }

    STDMETHODIMP Skip(ULONG count) override {
        const ULONG available = Available(count);
        m_position += available;
        return available == count ? S_OK : S_FALSE;
    }

    STDMETHODIMP Reset() override {
        m_position = 0;
        return S_OK;
    }

    STDMETHODIMP Clone(Interface** copy) override {
        return Return(copy, MakeComObject<Enumerator>(m_items, m_position));
    }

private:
    ULONG Available(ULONG count) const { return std::min<ULONG>(count, m_items.size() - m_position); }

    const std::vector<Item> m_items;
    size_t m_position;
};
