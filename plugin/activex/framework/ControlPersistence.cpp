// Loading and saving. A stream, a storage and a block of memory hold the values one after another, 32 bits each.
#include <cstring>

#include "plugin/activex/framework/Control.h"

namespace {

constexpr const wchar_t* kStreamName = L"Contents";

// An exchange that hands each property's name and value to a function.
template <typename Function>
class ExchangeBy final : public CPropExchange {
public:
    explicit ExchangeBy(Function function) : m_function(function) {}

private:
    HRESULT Transfer(const wchar_t* name, LONG& value) override { return m_function(name, value); }

    Function m_function;
};

// Hands out a block of memory value by value.
class MemoryCursor {
public:
    MemoryCursor(void* memory, ULONG size) : m_rest(static_cast<std::byte*>(memory), memory ? size : 0) {}

    // Null at the end.
    void* Next() {
        if (m_rest.size() < sizeof(LONG)) return nullptr;
        return std::exchange(m_rest, m_rest.subspan(sizeof(LONG))).data();
    }

private:
    std::span<std::byte> m_rest;
};

}  // namespace

void COleControl::DoPropExchange(CPropExchange& exchange) {
    exchange.Exchange(L"_ExtentX", m_extent.cx);
    exchange.Exchange(L"_ExtentY", m_extent.cy);
}

void COleControl::OnResetState() {
    m_modified = false;
}

HRESULT COleControl::ExchangeProperties(CPropExchange&& exchange, bool clearDirty) {
    DoPropExchange(exchange);
    if (SUCCEEDED(exchange.Result()) && clearDirty) m_modified = false;
    return exchange.Result();
}

STDMETHODIMP COleControl::InitNew() {
    OnResetState();
    return S_OK;
}

STDMETHODIMP COleControl::Load(IStream* stream) {
    if (!stream) return E_POINTER;
    const auto read = [&](const wchar_t*, LONG& value) {
        LONG stored = 0;
        ULONG size = 0;
        const HRESULT result = stream->Read(&stored, sizeof(stored), &size);
        if (FAILED(result)) return result;
        return size == sizeof(stored) ? Return(&value, stored) : E_FAIL;
    };
    return ExchangeProperties(ExchangeBy(read), /*clearDirty=*/true);
}

STDMETHODIMP COleControl::Save(IStream* stream, BOOL clearDirty) {
    if (!stream) return E_POINTER;
    const auto write = [&](const wchar_t*, LONG& value) { return stream->Write(&value, sizeof(value), nullptr); };
    return ExchangeProperties(ExchangeBy(write), clearDirty);
}

STDMETHODIMP COleControl::GetSizeMax(ULARGE_INTEGER* size) {
    if (!size) return E_POINTER;
    size->HighPart = 0;
    return GetSizeMax(&size->LowPart);
}

STDMETHODIMP COleControl::Load(IStorage* storage) {
    if (!storage) return E_POINTER;
    ComPtr<IStream> stream;
    const HRESULT result = storage->OpenStream(kStreamName, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &stream);
    return FAILED(result) ? result : Load(stream.Get());
}

STDMETHODIMP COleControl::Save(IStorage* storage, BOOL sameAsLoad) {
    if (!storage) return E_POINTER;
    ComPtr<IStream> stream;
    const HRESULT result =
        storage->CreateStream(kStreamName, STGM_CREATE | STGM_WRITE | STGM_SHARE_EXCLUSIVE, 0, 0, &stream);
    return FAILED(result) ? result : Save(stream.Get(), sameAsLoad);
}

STDMETHODIMP COleControl::Load(IPropertyBag* bag, IErrorLog* errors) {
    if (!bag) return E_POINTER;
    // A page names only the properties that it cares about, and gives them as texts.
    const auto read = [&](const wchar_t* name, LONG& value) {
        Variant stored;
        stored.vt = VT_I4;
        if (SUCCEEDED(bag->Read(name, &stored, errors)) && SUCCEEDED(VariantChangeType(&stored, &stored, 0, VT_I4))) {
            value = stored.lVal;
        }
        return S_OK;
    };
    return ExchangeProperties(ExchangeBy(read), /*clearDirty=*/true);
}

STDMETHODIMP COleControl::Save(IPropertyBag* bag, BOOL clearDirty, BOOL) {
    if (!bag) return E_POINTER;
    const auto write = [&](const wchar_t* name, LONG& value) {
        Variant stored;
        stored.vt = VT_I4;
        stored.lVal = value;
        return bag->Write(name, &stored);
    };
    return ExchangeProperties(ExchangeBy(write), clearDirty);
}

STDMETHODIMP COleControl::Load(void* memory, ULONG size) {
    MemoryCursor cursor(memory, size);
    const auto read = [&](const wchar_t*, LONG& value) {
        const void* const place = cursor.Next();
        if (place) std::memcpy(&value, place, sizeof(value));
        return place ? S_OK : E_FAIL;
    };
    return ExchangeProperties(ExchangeBy(read), /*clearDirty=*/true);
}

STDMETHODIMP COleControl::Save(void* memory, BOOL clearDirty, ULONG size) {
    MemoryCursor cursor(memory, size);
    const auto write = [&](const wchar_t*, LONG& value) {
        void* const place = cursor.Next();
        if (place) std::memcpy(place, &value, sizeof(value));
        return place ? S_OK : E_INVALIDARG;
    };
    return ExchangeProperties(ExchangeBy(write), clearDirty);
}

STDMETHODIMP COleControl::GetSizeMax(ULONG* size) {
    ULONG total = 0;
    const auto count = [&](const wchar_t*, LONG& value) {
        total += sizeof(value);
        return S_OK;
    };
    ExchangeProperties(ExchangeBy(count), /*clearDirty=*/false);
    return Return(size, total);
}
