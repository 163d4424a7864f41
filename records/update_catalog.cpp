#include "update_catalog.h"

#include <cstring>

namespace {

uint32_t ReadUint32(const char* p) {
    uint32_t n = 0;
    for (int i = 3; i >= 0; --i) n = (n << 8) | static_cast<uint8_t>(p[i]);
    return n;
}

uint64_t ReadUint64(const char* p) {
    uint64_t n = 0;
    for (int i = 7; i >= 0; --i) n = (n << 8) | static_cast<uint8_t>(p[i]);
    return n;
}

void AppendUint(std::string& strOut, uint64_t n, int nBytes) {
    for (int i = 0; i < nBytes; ++i) strOut.push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
}

template <size_t N>
void AppendBytes(std::string& strOut, const std::array<uint8_t, N>& bytes) {
    strOut.append(reinterpret_cast<const char*>(bytes.data()), N);
}

template <size_t N>
void TakeBytes(std::array<uint8_t, N>& bytes, const char* p) {
    std::memcpy(bytes.data(), p, N);
}

}  // namespace

bool ParseCatalog(const std::string& strBytes, UpdateCatalog& catalog, std::string& strWhy) {
    if (strBytes.size() < CATALOG_HEADER_SIZE + CATALOG_SIGNATURE_SIZE) {
        strWhy = std::to_string(strBytes.size()) + " bytes, shorter than any catalog";
        return false;
    }
    if (std::memcmp(strBytes.data(), CATALOG_MAGIC, sizeof CATALOG_MAGIC) != 0) {
        strWhy = "it does not start with USG1";
        return false;
    }
    const uint32_t nFiles = ReadUint32(strBytes.data() + 4);
    if (strBytes.size() != CatalogSize(nFiles)) {
        strWhy = std::to_string(strBytes.size()) + " bytes, where a catalog of the " + std::to_string(nFiles) +
                 " files it states has " + std::to_string(CatalogSize(nFiles));
        return false;
    }
    const char* p = strBytes.data() + 8;
    TakeBytes(catalog.manifestHash, p);
    p += catalog.manifestHash.size();
    catalog.files.resize(nFiles);
    for (CatalogFile& file : catalog.files) {
        file.nSize = ReadUint64(p);
        TakeBytes(file.hash, p + 8);
        p += CATALOG_FILE_SIZE;
    }
    TakeBytes(catalog.signature, p);
    return true;
}

std::string CatalogSignedBytes(const UpdateCatalog& catalog) {
    std::string strOut;
    strOut.reserve(CATALOG_HEADER_SIZE + CATALOG_FILE_SIZE * catalog.files.size());
    strOut.append(CATALOG_MAGIC, sizeof CATALOG_MAGIC);
    AppendUint(strOut, catalog.files.size(), 4);
    AppendBytes(strOut, catalog.manifestHash);
    for (const CatalogFile& file : catalog.files) {
        AppendUint(strOut, file.nSize, 8);
        AppendBytes(strOut, file.hash);
    }
    return strOut;
}

std::string CatalogBytes(const UpdateCatalog& catalog) {
    std::string strOut = CatalogSignedBytes(catalog);
    AppendBytes(strOut, catalog.signature);
    return strOut;
}

bool CatalogDigest(const UpdateCatalog& catalog, Sha256Digest& digest) {
    const std::string strSigned = CatalogSignedBytes(catalog);
    return Sha256Of(strSigned.data(), strSigned.size(), digest);
}
