#pragma once

#include <windows.h>

// Loads or saves a control's properties, so that one function of the control serves both ways and every medium.
class CPropExchange {
public:
    // Loads into `value`, or saves it. Does nothing after a failure.
    void Exchange(const wchar_t* name, LONG& value) {
        if (SUCCEEDED(m_result)) m_result = Transfer(name, value);
    }

    // Saves the version of the control's data. Data of any version is loaded.
    void ExchangeVersion(LONG version) { Exchange(L"_Version", version); }

    HRESULT Result() const { return m_result; }

protected:
    ~CPropExchange() = default;

    virtual HRESULT Transfer(const wchar_t* name, LONG& value) = 0;

private:
    HRESULT m_result = S_OK;
};
