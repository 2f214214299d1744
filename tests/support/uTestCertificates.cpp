/*
 * Builds X.509 certificates in memory with OpenSSL and writes them as PEM files. An authority
 * creates its key and self-signed certificate once, then signs each leaf with that key under a
 * lock. Both kinds start from the same helper, which leaves the issuer, extensions and signature
 * to the caller; the signature has to come last because it covers everything else. The free
 * functions at the end put one lazily created authority behind a fixed list of hosts, which
 * callers can extend.
 */
#include "uTestCertificates.h"

#include "uTestFolder.h"

#include <openssl/asn1.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <cstdio>
#include <functional>
#include <mutex>
#include <stdexcept>

namespace {

// These deleters let unique_ptr release OpenSSL objects and files when Fail throws halfway
// through.
struct TKeyFree {
    void operator()(EVP_PKEY *Key) const { EVP_PKEY_free(Key); }
};
struct TCertFree {
    void operator()(X509 *Cert) const { X509_free(Cert); }
};
struct TExtFree {
    void operator()(X509_EXTENSION *Ext) const { X509_EXTENSION_free(Ext); }
};
struct TFileClose {
    void operator()(FILE *File) const { std::fclose(File); }
};
using TKey = std::unique_ptr<EVP_PKEY, TKeyFree>;
using TCert = std::unique_ptr<X509, TCertFree>;

// Reports the oldest entry in OpenSSL's error queue for this thread, which is usually nearest to
// the cause, and removes it from the queue.
[[noreturn]] void Fail(const std::string &What)
{
    char Reason[256] = "";
    ERR_error_string_n(ERR_get_error(), Reason, sizeof Reason);
    throw std::runtime_error("Test certificate: " + What + ": " + Reason);
}

TKey NewKey()
{
    TKey Key(EVP_EC_gen("P-256"));
    if (!Key)
        Fail("key generation");
    return Key;
}

// Value uses OpenSSL's configuration syntax. The context supplies the certificates that some
// values are computed from: "hash" uses the subject's key, "keyid:always" the issuer's key
// identifier. For a self-signed certificate both are the same object.
void AddExtension(X509 *Cert, X509 *Issuer, int Nid, const std::string &Value)
{
    X509V3_CTX Context;
    X509V3_set_ctx_nodb(&Context);
    X509V3_set_ctx(&Context, Issuer, Cert, nullptr, nullptr, 0);
    std::unique_ptr<X509_EXTENSION, TExtFree> Ext(X509V3_EXT_conf_nid(nullptr, &Context, Nid, Value.c_str()));
    // X509_add_ext stores a copy, so Ext is still freed here; -1 appends it at the end.
    if (!Ext || !X509_add_ext(Cert, Ext.get(), -1))
        Fail("extension " + Value);
}

// The result has no issuer, extensions or signature yet.
TCert NewCertificate(EVP_PKEY *Key, const std::string &CommonName)
{
    TCert Cert(X509_new());
    // Versions count from zero, so 2 means X.509 v3, the version that allows extensions.
    if (!Cert || !X509_set_version(Cert.get(), 2))
        Fail("certificate");
    unsigned char Serial[16];
    if (RAND_bytes(Serial, sizeof Serial) != 1)
        Fail("serial");
    // Clearing the top bit, such as 0xff to 0x7f, keeps the encoded serial within 16 bytes, as a
    // set bit would need a leading zero byte.
    Serial[0] &= 0x7f;
    BIGNUM *Number = BN_bin2bn(Serial, sizeof Serial, nullptr);
    if (!Number || !BN_to_ASN1_INTEGER(Number, X509_get_serialNumber(Cert.get())))
        Fail("serial");
    BN_free(Number);
    // Offsets are in seconds from now. Starting a day back tolerates clocks that differ a little.
    X509_gmtime_adj(X509_getm_notBefore(Cert.get()), -24L * 3600);
    X509_gmtime_adj(X509_getm_notAfter(Cert.get()), 30L * 24 * 3600);
    X509_NAME *Name = X509_get_subject_name(Cert.get());
    X509_NAME_add_entry_by_txt(Name, "O", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char *>("Quillora tests"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(Name, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char *>(CommonName.c_str()), -1, -1, 0);
    if (!X509_set_pubkey(Cert.get(), Key))
        Fail("public key");
    return Cert;
}

bool IsAddressLiteral(const std::string &Host)
{
    // Sixteen bytes hold an IPv6 address, the larger of the two forms.
    unsigned char Buffer[16];
    return inet_pton(AF_INET, Host.c_str(), Buffer) == 1 || inet_pton(AF_INET6, Host.c_str(), Buffer) == 1;
}

void WritePem(const std::string &Path, const std::function<int(FILE *)> &Write)
{
    std::unique_ptr<FILE, TFileClose> File(std::fopen(Path.c_str(), "w"));
    // The PEM writers passed in return 1 on success.
    if (!File || Write(File.get()) != 1)
        Fail("writing " + Path);
}

} // namespace

// Defined here so that the header needs no OpenSSL types. Lock serialises Issue calls, which share
// the CA key and certificate.
struct TTestCertificateAuthority::TState {
    TKey Key;
    TCert Cert;
    mutable std::mutex Lock;
};

TTestCertificateAuthority::TTestCertificateAuthority(const std::string &Folder, const std::string &FileStem,
                                                     const std::string &CommonName)
    : FState(std::make_unique<TState>())
{
    FState->Key = NewKey();
    FState->Cert = NewCertificate(FState->Key.get(), CommonName);
    X509 *Cert = FState->Cert.get();
    // Naming itself as issuer makes the certificate self-signed.
    if (!X509_set_issuer_name(Cert, X509_get_subject_name(Cert)))
        Fail("issuer");
    AddExtension(Cert, Cert, NID_basic_constraints, "critical,CA:TRUE");
    AddExtension(Cert, Cert, NID_key_usage, "critical,keyCertSign,cRLSign");
    // The leaves' authority key identifier is taken from this extension, so it must exist before
    // Issue runs.
    AddExtension(Cert, Cert, NID_subject_key_identifier, "hash");
    // X509_sign returns the signature's size, so zero means failure.
    if (!X509_sign(Cert, FState->Key.get(), EVP_sha256()))
        Fail("signing the CA");
    FCaFile = Folder + "/" + FileStem + "-ca.pem";
    WritePem(FCaFile, [Cert](FILE *File) { return PEM_write_X509(File, Cert); });
}

// Defaulted here, where TState is complete, because unique_ptr needs the full type to delete it.
TTestCertificateAuthority::~TTestCertificateAuthority() = default;

TTestServerCertificate TTestCertificateAuthority::Issue(const std::string &Folder,
                                                        const std::string &FileStem,
                                                        const std::vector<std::string> &Hosts) const
{
    std::lock_guard Guard(FState->Lock);
    TKey Key = NewKey();
    TCert Cert = NewCertificate(Key.get(), Hosts.empty() ? FileStem : Hosts.front());
    if (!X509_set_issuer_name(Cert.get(), X509_get_subject_name(FState->Cert.get())))
        Fail("issuer");
    std::string Names;
    for (const std::string &Host : Hosts) {
        if (!Names.empty())
            Names += ",";
        Names += (IsAddressLiteral(Host) ? "IP:" : "DNS:") + Host;
    }
    AddExtension(Cert.get(), FState->Cert.get(), NID_basic_constraints, "critical,CA:FALSE");
    AddExtension(Cert.get(), FState->Cert.get(), NID_key_usage, "critical,digitalSignature");
    AddExtension(Cert.get(), FState->Cert.get(), NID_ext_key_usage, "serverAuth");
    AddExtension(Cert.get(), FState->Cert.get(), NID_authority_key_identifier, "keyid:always");
    if (!Names.empty())
        AddExtension(Cert.get(), FState->Cert.get(), NID_subject_alt_name, Names);
    if (!X509_sign(Cert.get(), FState->Key.get(), EVP_sha256()))
        Fail("signing " + FileStem);

    TTestServerCertificate Result;
    Result.CaFile = FCaFile;
    Result.CertificateFile = Folder + "/" + FileStem + ".pem";
    Result.KeyFile = Folder + "/" + FileStem + "-key.pem";
    X509 *Leaf = Cert.get();
    EVP_PKEY *LeafKey = Key.get();
    WritePem(Result.CertificateFile, [Leaf](FILE *File) { return PEM_write_X509(File, Leaf); });
    WritePem(Result.KeyFile, [LeafKey](FILE *File) {
        // No cipher and no passphrase: the key is written unencrypted, so a server can load it
        // without a prompt.
        return PEM_write_PrivateKey(File, LeafKey, nullptr, nullptr, 0, nullptr, nullptr);
    });
    return Result;
}

const std::vector<std::string> &ProviderTestHosts()
{
    static const std::vector<std::string> Hosts{"accounts.google.com",
                                                "oauth2.googleapis.com",
                                                "www.googleapis.com",
                                                "login.microsoftonline.com",
                                                "graph.microsoft.com",
                                                "zoom.us",
                                                "api.zoom.us"};
    return Hosts;
}

std::vector<std::string> DefaultTestHosts()
{
    // The first entry also becomes the common name of certificates from
    // IssueTestServerCertificate.
    std::vector<std::string> Hosts{"localhost", "127.0.0.1", "::1"};
    Hosts.insert(Hosts.end(), ProviderTestHosts().begin(), ProviderTestHosts().end());
    return Hosts;
}

const TTestCertificateAuthority &SharedTestCA()
{
    // Both live until exit; the folder's destructor then removes the CA file.
    static TTestFolder Folder("quillora-test-ca");
    // Constructed after Folder and therefore destroyed before it, so the CA's file exists as long
    // as the CA does.
    static TTestCertificateAuthority Authority(Folder.Path());
    return Authority;
}

TTestServerCertificate IssueTestServerCertificate(const std::string &Folder,
                                                  const std::vector<std::string> &ExtraHosts)
{
    std::vector<std::string> Hosts = DefaultTestHosts();
    Hosts.insert(Hosts.end(), ExtraHosts.begin(), ExtraHosts.end());
    return SharedTestCA().Issue(Folder, "server", Hosts);
}
