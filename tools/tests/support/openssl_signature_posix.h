// A catalog's signature (r || s, update_catalog.h) in the DER form that
// `openssl dgst -verify` reads and `openssl dgst -sign` writes, for the
// native tests that check signatures with the openssl command.
#pragma once

#include <string>

// r || s as a DER ECDSA-Sig-Value.
std::string DerSignature(const std::string& strRs);

// r || s from a DER ECDSA-Sig-Value; 64 zero bytes (and a test failure)
// when it cannot be read.
std::string RsSignature(const std::string& strDer);
