#include "runner/Signature.h"

#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include <string_view>

#include "Settings.h"
#include "runner/Text.h"

namespace {

// Revocation is not asked about, since the browser would hang for as long as the answer takes. Whether a time stamp
// makes up for an expired certificate is for WinVerifyTrust to say.
constexpr DWORD kToleratedChainErrors = CERT_TRUST_REVOCATION_STATUS_UNKNOWN | CERT_TRUST_IS_OFFLINE_REVOCATION |
                                        CERT_TRUST_IS_NOT_TIME_VALID | CERT_TRUST_IS_NOT_TIME_NESTED;

std::wstring CommonName(const CERT_CONTEXT* certificate) {
    char attribute[] = szOID_COMMON_NAME;
    std::wstring name(CertGetNameStringW(certificate, CERT_NAME_ATTR_TYPE, 0, attribute, nullptr, 0), L'\0');
    const DWORD size = CertGetNameStringW(certificate, CERT_NAME_ATTR_TYPE, 0, attribute, name.data(), name.size());
    name.resize(size > 0 ? size - 1 : 0);
    return name;
}

// Each of these two returns what is wrong, or null.
const char* CheckSigner(HANDLE verification) {
    CRYPT_PROVIDER_DATA* provider = WTHelperProvDataFromStateData(verification);
    const CRYPT_PROVIDER_SGNR* signer = provider ? WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0) : nullptr;
    if (!signer || signer->csCertChain == 0 || !signer->pChainContext) return "it has no signer";
    // Wine's WinVerifyTrust accepts a chain that ends at an unknown issuer.
    if (signer->pChainContext->TrustStatus.dwErrorStatus & ~kToleratedChainErrors)
        return "its signer's certificate is not trusted";
    if (CommonName(signer->pasCertChain[0].pCert) != KOV_TRUSTED_PUBLISHER) return "its signer is another publisher";
    return nullptr;
}

const char* CheckSignature(const std::wstring& path, HANDLE file) {
    WINTRUST_FILE_INFO subject = {};
    subject.cbStruct = sizeof(subject);
    subject.pcwszFilePath = path.c_str();
    subject.hFile = file;

    WINTRUST_DATA request = {};
    request.cbStruct = sizeof(request);
    request.dwUIChoice = WTD_UI_NONE;
    request.fdwRevocationChecks = WTD_REVOKE_NONE;
    request.dwUnionChoice = WTD_CHOICE_FILE;
    request.pFile = &subject;

    const auto ask = [&request](DWORD action) {
        GUID authenticode = WINTRUST_ACTION_GENERIC_VERIFY_V2;
        request.dwStateAction = action;
        return WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &authenticode, &request);
    };
    const bool valid = ask(WTD_STATEACTION_VERIFY) == ERROR_SUCCESS;
    const char* fault = valid ? CheckSigner(request.hWVTStateData) : "it has no valid signature";
    ask(WTD_STATEACTION_CLOSE);
    return fault;
}

}  // namespace

ScopedHandle OpenTrustedLoader(const std::string& path, LogFile& log) {
    const std::wstring widePath = AnsiToWide(path);
    ScopedHandle file = OpenFileHandle(widePath.c_str(), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    const char* fault = file ? CheckSignature(widePath, file.get()) : "it cannot be opened";
    if (!fault) return file;
    log.Log(kLogError, "verify game loader %s failed: %s.", path.c_str(), fault);
    return nullptr;
}
