#include "plugin/activex/framework/ConnectionPoint.h"

#include "plugin/activex/framework/Enumerator.h"

namespace {

using Connection = std::pair<DWORD, ComPtr<IDispatch>>;

CONNECTDATA ExportConnection(Connection connection) {
    return {.pUnk = connection.second.Detach(), .dwCookie = connection.first};
}

IConnectionPoint* ExportPoint(ComPtr<IConnectionPoint> point) {
    return point.Detach();
}

}  // namespace

void CConnectionPoint::Fire(DISPID event, std::span<Variant> reversedArguments) {
    const ComPtr<IUnknown> keepAlive = this;
    const auto snapshot = m_sinks;
    for (const auto& [cookie, sink] : snapshot) {
        if (!m_sinks.contains(cookie)) continue;
        DISPPARAMS parameters{reversedArguments.data(), nullptr, reversedArguments.size(), 0};
        sink->Invoke(event, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &parameters, nullptr, nullptr, nullptr);
    }
}

ComPtr<IEnumConnectionPoints> CConnectionPoint::EnumerateSelf() {
    using Point = ComPtr<IConnectionPoint>;
    return MakeComObject<Enumerator<IEnumConnectionPoints, Point, ExportPoint>>(std::vector<Point>{this});
}

STDMETHODIMP CConnectionPoint::QueryInterface(REFIID iid, void** object) {
    return ReturnInterface(object, iid == IID_IUnknown || iid == IID_IConnectionPoint ? this : nullptr);
}

STDMETHODIMP CConnectionPoint::GetConnectionPointContainer(IConnectionPointContainer** container) {
    return Return(container, Query<IConnectionPointContainer>(&m_outer));
}

STDMETHODIMP CConnectionPoint::Advise(IUnknown* sink, DWORD* cookie) {
    if (!sink || !cookie) return Fail(cookie, E_POINTER);
    ComPtr<IDispatch> dispatch = Query<IDispatch>(sink, m_events);
    if (!dispatch) dispatch = Query<IDispatch>(sink);
    if (!dispatch) return Fail(cookie, CONNECT_E_CANNOTCONNECT);
    m_sinks[++m_lastCookie] = dispatch;
    return Return(cookie, m_lastCookie);
}

STDMETHODIMP CConnectionPoint::Unadvise(DWORD cookie) {
    // The sink is released only once it has left the map.
    return m_sinks.extract(cookie) ? S_OK : CONNECT_E_NOCONNECTION;
}

STDMETHODIMP CConnectionPoint::EnumConnections(IEnumConnections** connections) {
    return Return(connections, MakeComObject<Enumerator<IEnumConnections, Connection, ExportConnection>>(
                                   std::vector<Connection>(m_sinks.begin(), m_sinks.end())));
}
