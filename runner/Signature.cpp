#include "runner/Signature.h"

#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include <algorithm>
#include <string_view>

#include "Settings.h"
#include "runner/Process.h"
#include "runner/Text.h"

namespace {

bool IsChainTrusted(const CRYPT_PROVIDER_SGNR& signer) {
    // Revocation is not asked about, but on Windows the machine's policy may have it checked all the same, and building
    // the chain may fetch an issuer's certificate: either may wait on the network, here on the browser's thread. Time
    // is left to IsInDate: Wine judges the chain as of the file's creation time, which the download server sets.
    constexpr DWORD kTolerated = CERT_TRUST_REVOCATION_STATUS_UNKNOWN | CERT_TRUST_IS_OFFLINE_REVOCATION |
                                 CERT_TRUST_IS_NOT_TIME_VALID | CERT_TRUST_IS_NOT_TIME_NESTED;
    return signer.pChainContext && (signer.pChainContext->TrustStatus.dwErrorStatus & ~kTolerated) == 0;
}

bool IsChainInDateAt(const CRYPT_PROVIDER_SGNR& signer, FILETIME time) {
    return std::all_of(
        signer.pasCertChain, signer.pasCertChain + signer.csCertChain,
        [&time](const CRYPT_PROVIDER_CERT& link) { return CertVerifyTimeValidity(&time, link.pCert->pCertInfo) == 0; });
}

// Now, or at the time of a time stamp that WinVerifyTrust has checked, which lets a signature outlast its certificate.
// Windows gives that time as the signer's. Wine reports no counter-signer, so there the present time alone decides.
bool IsInDate(const CRYPT_PROVIDER_SGNR& signer) {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    return IsChainInDateAt(signer, now) ||
           (signer.csCounterSigners > 0 && IsChainInDateAt(signer, signer.sftVerifyAsOf));
}

bool MaySignCode(const CERT_CONTEXT* certificate) {
    constexpr int kEveryUsage = -1;
    char* usages[256];  // the pointers, and then the texts that they point to
    DWORD size = sizeof(usages);
    int count = 0;
    if (!CertGetValidUsages(1, &certificate, &count, usages, &size)) return false;
    return count == kEveryUsage ||
           std::find(usages, usages + count, std::string_view(szOID_PKIX_KP_CODE_SIGNING)) != usages + count;
}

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
    if (!signer || signer->csCertChain == 0) return "it has no signer";

    // Wine's WinVerifyTrust accepts a certificate of an unknown issuer, an expired one, and one for another purpose.
    const CERT_CONTEXT* certificate = signer->pasCertChain[0].pCert;
    if (!IsChainTrusted(*signer) || !MaySignCode(certificate)) return "its signer's certificate is not trusted";
    if (!IsInDate(*signer)) return "its signer's certificate is out of date";
    if (CommonName(certificate) != KOV_TRUSTED_PUBLISHER) return "its signer is another publisher";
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
    ScopedHandle file;
    RetryWhileHeld([&] {
        file = OpenFileHandle(widePath.c_str(), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
        return file ? ERROR_SUCCESS : GetLastError();
    });
    const char* fault = file ? CheckSignature(widePath, file.get()) : "it cannot be opened";
    if (!fault) return file;
    log.Log(kLogError, "verify game loader %s failed: %s.", path.c_str(), fault);
    return nullptr;
}
