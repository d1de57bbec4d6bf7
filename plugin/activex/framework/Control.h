// A windowed ActiveX control: all that a container asks of one, with virtual operations where controls differ.
//
// It belongs to its apartment's thread. The container's code may release or close the control during any call to
// it, so the control holds a reference to itself and copies of the container's pointers while it calls out.
#pragma once

#include <optional>
#include <span>

#include "plugin/activex/framework/ClassInfo.h"
#include "plugin/activex/framework/Com.h"
#include "plugin/activex/framework/ConnectionPoint.h"
#include "plugin/activex/framework/PropExchange.h"

class COleControl : public ComObject<IOleObject, IOleControl, IOleInPlaceObject, IOleInPlaceActiveObject, IViewObject2,
                                     IDispatch, IProvideClassInfo2, IConnectionPointContainer, ISpecifyPropertyPages,
                                     IPersistStreamInit, IPersistStorage, IPersistPropertyBag, IPersistMemory> {
public:
    // Windows keeps a DLL's classes after the DLL is unloaded.
    static void UnregisterWindowClass();

protected:
    enum ControlFlags : DWORD {
        noFlickerActivate = 1,  // looks the same active and inactive, so activation need not repaint it
    };

    // `info` is static.
    explicit COleControl(const ControlInfo& info);
    // A derived class whose WindowProc must see WM_DESTROY destroys the window itself.
    ~COleControl() override { DestroyControlWindow(); }

    IUnknown* GetInterface(REFIID iid) override;

    // The window.
    HWND GetControlWindow() const { return m_hWnd; }
    // Makes the window, or moves the one there is.
    bool CreateControlWindow(HWND parent, const RECT& position, const RECT& clip);
    void DestroyControlWindow();
    // Has the window repainted, or tells the container when the control is inactive.
    void InvalidateControl();
    // The same, and repaints the window at once.
    void Refresh();
    virtual void PreCreateWindow(CREATESTRUCTW& creation);
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // Sees the keys before the container's accelerators do. True when it has handled the message.
    virtual bool PreTranslateMessage(const MSG&) { return false; }
    virtual void OnDraw(HDC dc, const RECT& bounds) = 0;

    // Embedding and activation.
    bool HasClientSite() const { return m_clientSite; }
    bool IsInPlaceActive() const { return m_inPlaceSite; }
    void ReleaseInPlaceWindows();
    virtual void OnSetClientSite() {}
    virtual HRESULT OnActivateInPlace(bool uiActivate);
    virtual void OnDeactivateInPlace();
    virtual HRESULT OnHide();
    virtual void OnClose(DWORD saveOption);
    virtual DWORD GetControlFlags() const { return 0; }
    virtual std::span<const CLSID> GetPropPageIDs() const { return {}; }

    // Automation. A method's arguments are all positional; `result` is not null and starts out empty.
    virtual std::optional<DISPID> FindMethod(const wchar_t* name) const = 0;
    virtual HRESULT InvokeMethod(DISPID method, std::span<VARIANT> reversedArguments, VARIANT& result,
                                 UINT& badArgument) = 0;
    void FireEvent(DISPID event, std::span<Variant> reversedArguments) { m_events.Fire(event, reversedArguments); }

    // Persistence.
    virtual void DoPropExchange(CPropExchange& exchange);
    virtual void OnResetState();

private:
    // Control.cpp: the window and IViewObject2
    static LRESULT CALLBACK ControlWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void OnPaint();
    void ReportFocus(bool focused);
    void ReportViewChange();
    STDMETHODIMP Draw(DWORD aspect, LONG, void*, DVTARGETDEVICE*, HDC, HDC dc, LPCRECTL bounds, LPCRECTL,
                      BOOL(STDMETHODCALLTYPE*)(ULONG_PTR), ULONG_PTR) override;
    STDMETHODIMP GetColorSet(DWORD, LONG, void*, DVTARGETDEVICE*, HDC, LOGPALETTE** colors) override;
    STDMETHODIMP Freeze(DWORD, LONG, void*, DWORD* key) override { return Fail(key, E_NOTIMPL); }
    STDMETHODIMP Unfreeze(DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP SetAdvise(DWORD aspects, DWORD flags, IAdviseSink* sink) override;
    STDMETHODIMP GetAdvise(DWORD* aspects, DWORD* flags, IAdviseSink** sink) override;
    STDMETHODIMP GetExtent(DWORD aspect, LONG, DVTARGETDEVICE*, SIZEL* size) override;

    // ControlEmbedding.cpp: IOleObject, IOleControl and ISpecifyPropertyPages
    HRESULT OnProperties(HWND parent);
    STDMETHODIMP SetClientSite(IOleClientSite* site) override;
    STDMETHODIMP GetClientSite(IOleClientSite** site) override { return Return(site, m_clientSite); }
    STDMETHODIMP SetHostNames(LPCOLESTR, LPCOLESTR) override { return S_OK; }
    STDMETHODIMP Close(DWORD saveOption) override;
    STDMETHODIMP SetMoniker(DWORD, IMoniker*) override { return E_NOTIMPL; }
    STDMETHODIMP GetMoniker(DWORD, DWORD, IMoniker** moniker) override { return Fail(moniker, E_NOTIMPL); }
    STDMETHODIMP InitFromData(IDataObject*, BOOL, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP GetClipboardData(DWORD, IDataObject** data) override { return Fail(data, E_NOTIMPL); }
    STDMETHODIMP DoVerb(LONG verb, MSG*, IOleClientSite*, LONG, HWND parent, LPCRECT) override;
    STDMETHODIMP EnumVerbs(IEnumOLEVERB** verbs) override { return OleRegEnumVerbs(m_info.classId, verbs); }
    STDMETHODIMP Update() override { return S_OK; }
    STDMETHODIMP IsUpToDate() override { return S_OK; }
    STDMETHODIMP GetUserClassID(CLSID* classId) override { return GetClassID(classId); }
    STDMETHODIMP GetUserType(DWORD, LPOLESTR* name) override;
    STDMETHODIMP SetExtent(DWORD aspect, SIZEL* size) override;
    STDMETHODIMP GetExtent(DWORD aspect, SIZEL* size) override;
    STDMETHODIMP Advise(IAdviseSink* sink, DWORD* cookie) override;
    STDMETHODIMP Unadvise(DWORD cookie) override;
    STDMETHODIMP EnumAdvise(IEnumSTATDATA** connections) override;
    STDMETHODIMP GetMiscStatus(DWORD, DWORD* status) override { return Return(status, m_info.miscStatus); }
    STDMETHODIMP SetColorScheme(LOGPALETTE*) override { return E_NOTIMPL; }
    STDMETHODIMP GetControlInfo(CONTROLINFO* info) override;
    STDMETHODIMP OnMnemonic(MSG*) override { return S_OK; }
    STDMETHODIMP OnAmbientPropertyChange(DISPID) override { return S_OK; }
    // A container that has frozen events discards those that it cannot take.
    STDMETHODIMP FreezeEvents(BOOL) override { return S_OK; }
    STDMETHODIMP GetPages(CAUUID* pages) override;

    // ControlActivation.cpp: IOleInPlaceObject and IOleInPlaceActiveObject
    HRESULT EnterInPlaceSite();
    HRESULT ShowInPlace();
    void UIActivate();
    void SetActiveObject(IOleInPlaceActiveObject* object);
    STDMETHODIMP GetWindow(HWND* window) override { return m_hWnd ? Return(window, m_hWnd) : Fail(window, E_FAIL); }
    STDMETHODIMP ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP InPlaceDeactivate() override;
    STDMETHODIMP UIDeactivate() override;
    STDMETHODIMP SetObjectRects(LPCRECT position, LPCRECT clip) override;
    STDMETHODIMP ReactivateAndUndo() override { return INPLACE_E_NOTUNDOABLE; }
    STDMETHODIMP TranslateAccelerator(MSG* message) override;
    STDMETHODIMP OnFrameWindowActivate(BOOL) override { return S_OK; }
    STDMETHODIMP OnDocWindowActivate(BOOL) override { return S_OK; }
    STDMETHODIMP ResizeBorder(LPCRECT, IOleInPlaceUIWindow*, BOOL) override { return S_OK; }
    STDMETHODIMP EnableModeless(BOOL) override { return S_OK; }

    // ControlAutomation.cpp: IDispatch, IProvideClassInfo2 and IConnectionPointContainer
    HRESULT LoadTypeInfo(REFGUID type, LCID locale, ITypeInfo** info) const;
    STDMETHODIMP GetTypeInfoCount(UINT* count) override { return Return(count, 1); }
    STDMETHODIMP GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) override;
    STDMETHODIMP GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID, DISPID* ids) override;
    STDMETHODIMP Invoke(DISPID member, REFIID iid, LCID, WORD flags, DISPPARAMS* parameters, VARIANT* result,
                        EXCEPINFO*, UINT* badArgument) override;
    STDMETHODIMP GetClassInfo(ITypeInfo** info) override;
    STDMETHODIMP GetGUID(DWORD kind, GUID* guid) override;
    STDMETHODIMP EnumConnectionPoints(IEnumConnectionPoints** points) override;
    STDMETHODIMP FindConnectionPoint(REFIID iid, IConnectionPoint** point) override;

    // ControlPersistence.cpp: IPersistStreamInit, IPersistStorage, IPersistPropertyBag and IPersistMemory
    HRESULT ExchangeProperties(CPropExchange&& exchange, bool clearDirty);
    STDMETHODIMP GetClassID(CLSID* classId) override { return Return(classId, m_info.classId); }
    STDMETHODIMP IsDirty() override { return m_modified ? S_OK : S_FALSE; }
    STDMETHODIMP InitNew() override;
    STDMETHODIMP Load(IStream* stream) override;
    STDMETHODIMP Save(IStream* stream, BOOL clearDirty) override;
    STDMETHODIMP GetSizeMax(ULARGE_INTEGER* size) override;
    STDMETHODIMP InitNew(IStorage*) override { return InitNew(); }
    STDMETHODIMP Load(IStorage* storage) override;
    STDMETHODIMP Save(IStorage* storage, BOOL sameAsLoad) override;
    STDMETHODIMP SaveCompleted(IStorage*) override { return S_OK; }
    STDMETHODIMP HandsOffStorage() override { return S_OK; }
    STDMETHODIMP Load(IPropertyBag* bag, IErrorLog* errors) override;
    STDMETHODIMP Save(IPropertyBag* bag, BOOL clearDirty, BOOL) override;
    STDMETHODIMP Load(void* memory, ULONG size) override;
    STDMETHODIMP Save(void* memory, BOOL clearDirty, ULONG size) override;
    STDMETHODIMP GetSizeMax(ULONG* size) override;

    static constexpr SIZEL kDefaultExtent{2646, 1323};  // 100 by 50 pixels at 96 to the inch

    const ControlInfo& m_info;
    CConnectionPoint m_events;
    HWND m_hWnd = nullptr;
    SIZEL m_extent = kDefaultExtent;  // in hundredths of a millimetre
    bool m_modified = false;
    bool m_uiActive = false;

    ComPtr<IOleClientSite> m_clientSite;
    ComPtr<IOleInPlaceSite> m_inPlaceSite;  // set exactly while the control is in-place active
    ComPtr<IOleInPlaceFrame> m_inPlaceFrame;
    ComPtr<IOleInPlaceUIWindow> m_inPlaceDocument;
    ComPtr<IOleAdviseHolder> m_adviseHolder;
    ComPtr<IAdviseSink> m_viewSink;
    DWORD m_viewSinkFlags = 0;
};
