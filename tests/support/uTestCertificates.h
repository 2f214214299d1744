#pragma once

// Certificates for loopback test servers, made at test time with OpenSSL (never committed):
// a certificate authority and leaf certificates for chosen host names. Keys are ECDSA P-256.
//
//   const TTestServerCertificate Cert = IssueTestServerCertificate(Folder.Path());
//   // Cert.CertificateFile / Cert.KeyFile for the server, Cert.CaFile for the client.
//
// Test executables that link quillora_test_transport trust SharedTestCA() without further set-up.

#include <memory>
#include <string>
#include <vector>

// The files of one server certificate.
struct TTestServerCertificate {
    std::string CaFile;          // PEM of the CA certificate that signed it
    std::string CertificateFile; // PEM of the leaf certificate
    std::string KeyFile;         // PEM of the leaf's private key (PKCS #8, unencrypted)
};

class TTestCertificateAuthority {
public:
    // A new CA key and self-signed CA certificate, written to Folder/<FileStem>-ca.pem. Throws
    // std::runtime_error with OpenSSL's reason when anything fails. Folder must outlive the CA.
    TTestCertificateAuthority(const std::string &Folder, const std::string &FileStem = "quillora-test",
                              const std::string &CommonName = "Quillora Test CA");
    ~TTestCertificateAuthority();
    TTestCertificateAuthority(const TTestCertificateAuthority &) = delete;
    TTestCertificateAuthority &operator=(const TTestCertificateAuthority &) = delete;

    // The CA certificate (PEM), for CURLOPT_CAINFO.
    const std::string &CaFile() const { return FCaFile; }
    // A leaf certificate for Hosts (each a DNS name, or an IPv4 or IPv6 literal, which become
    // IP address entries), valid from one day ago for 30 days, signed by this CA; written to
    // Folder/<FileStem>.pem and Folder/<FileStem>-key.pem. Thread-safe.
    TTestServerCertificate Issue(const std::string &Folder, const std::string &FileStem,
                                 const std::vector<std::string> &Hosts) const;

private:
    struct TState;
    std::unique_ptr<TState> FState;
    std::string FCaFile;
};

// The fixed provider hosts the request routines and the sign-in's browser talk to (Google,
// Microsoft and Zoom API, token and authorization hosts), in no particular order.
const std::vector<std::string> &ProviderTestHosts();
// "localhost", "127.0.0.1", "::1" and ProviderTestHosts().
std::vector<std::string> DefaultTestHosts();

// The process's test CA, made in a private temporary folder on first use and removed at exit.
const TTestCertificateAuthority &SharedTestCA();
// A certificate from SharedTestCA() for DefaultTestHosts() plus ExtraHosts, written into Folder
// as "server.pem" and "server-key.pem".
TTestServerCertificate IssueTestServerCertificate(const std::string &Folder,
                                                  const std::vector<std::string> &ExtraHosts = {});
