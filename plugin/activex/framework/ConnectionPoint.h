// The connection point of one outgoing dispatch interface.
#pragma once

#include <map>
#include <span>

#include "plugin/activex/framework/Com.h"

// A member of its container: it shares the container's life, but has an identity of its own.
class CConnectionPoint final : public NestedObject<IConnectionPoint> {
public:
    CConnectionPoint(IConnectionPointContainer& container, REFIID events) : NestedObject(container), m_events(events) {}

    const IID& Events() const { return m_events; }

    // Calls every sink that is connected when it starts and still is at its turn. The last argument comes first.
    void Fire(DISPID event, std::span<Variant> reversedArguments);
    // For IConnectionPointContainer::EnumConnectionPoints.
    ComPtr<IEnumConnectionPoints> EnumerateSelf();

    STDMETHODIMP QueryInterface(REFIID iid, void** object) override;
    STDMETHODIMP GetConnectionInterface(IID* iid) override { return Return(iid, m_events); }
    STDMETHODIMP GetConnectionPointContainer(IConnectionPointContainer** container) override;
    STDMETHODIMP Advise(IUnknown* sink, DWORD* cookie) override;
    STDMETHODIMP Unadvise(DWORD cookie) override;
    STDMETHODIMP EnumConnections(IEnumConnections** connections) override;

private:
    const IID m_events;
    std::map<DWORD, ComPtr<IDispatch>> m_sinks;  // by cookie
    DWORD m_lastCookie = 0;
};
