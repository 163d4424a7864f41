// The source's callback over open/read/fstat.
#include "zip_file_source.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct FileSource {
    std::string strPath;
    uint64_t nSize = 0;
    time_t mtime = 0;
    ZipReadCount* pCount = nullptr;
    int fd = -1;
    uint64_t nRead = 0;
    zip_error_t error;
};

zip_int64_t Fail(FileSource& source, int nZipError, int nSystemError, const std::string& strWhy) {
    zip_error_set(&source.error, nZipError, nSystemError);
    if (source.pCount->strProblem.empty()) source.pCount->strProblem = "'" + source.strPath + "': " + strWhy;
    return -1;
}

zip_int64_t Callback(void* pUser, void* pData, zip_uint64_t nLength, zip_source_cmd_t command) {
    FileSource& source = *static_cast<FileSource*>(pUser);
    switch (command) {
        case ZIP_SOURCE_OPEN: {
            // O_NOFOLLOW: a link put in the file's place since the listing is refused, not followed;
            // O_NONBLOCK: nor does a pipe put there stop the archive.
            source.fd = open(source.strPath.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
            if (source.fd < 0) return Fail(source, ZIP_ER_OPEN, errno, std::strerror(errno));
            struct stat st;
            if (fstat(source.fd, &st) != 0) return Fail(source, ZIP_ER_READ, errno, std::strerror(errno));
            if (!S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) != source.nSize) {
                return Fail(source, ZIP_ER_CHANGED, 0, "it changed while the bundle was being zipped");
            }
            source.nRead = 0;
            return 0;
        }
        case ZIP_SOURCE_READ: {
            ssize_t n;
            do {
                n = read(source.fd, pData, nLength);
            } while (n < 0 && errno == EINTR);
            if (n < 0) return Fail(source, ZIP_ER_READ, errno, std::strerror(errno));
            source.nRead += static_cast<uint64_t>(n);
            if (n == 0 && source.nRead != source.nSize) {
                return Fail(source, ZIP_ER_CHANGED, 0, "it changed while the bundle was being zipped");
            }
            source.pCount->nBytes += static_cast<uint64_t>(n);
            if (n == 0) ++source.pCount->nFiles;
            if (source.pCount->onRead) source.pCount->onRead();
            return n;
        }
        case ZIP_SOURCE_CLOSE:
            if (source.fd >= 0) close(source.fd);
            source.fd = -1;
            return 0;
        case ZIP_SOURCE_STAT: {
            zip_stat_t* pStat = static_cast<zip_stat_t*>(pData);
            zip_stat_init(pStat);
            pStat->size = source.nSize;
            pStat->mtime = source.mtime;
            pStat->valid |= ZIP_STAT_SIZE | ZIP_STAT_MTIME;
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(&source.error, pData, nLength);
        case ZIP_SOURCE_FREE:
            if (source.fd >= 0) close(source.fd);
            zip_error_fini(&source.error);
            delete &source;
            return 0;
        case ZIP_SOURCE_SUPPORTS:
            return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                                  ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
        default:
            zip_error_set(&source.error, ZIP_ER_OPNOTSUPP, 0);
            return -1;
    }
}

}  // namespace

zip_source_t* MakeZipFileSource(zip_t* pZip, const std::string& strPath, uint64_t nSize, ZipReadCount& count) {
    struct stat st;
    if (lstat(strPath.c_str(), &st) != 0) {
        zip_error_set(zip_get_error(pZip), ZIP_ER_OPEN, errno);
        if (count.strProblem.empty()) count.strProblem = "'" + strPath + "': " + std::strerror(errno);
        return nullptr;
    }
    FileSource* pSource = new FileSource;
    pSource->strPath = strPath;
    pSource->nSize = nSize;
    pSource->mtime = st.st_mtime;
    pSource->pCount = &count;
    zip_error_init(&pSource->error);
    zip_source_t* pZipSource = zip_source_function(pZip, Callback, pSource);
    if (pZipSource == nullptr) {
        zip_error_fini(&pSource->error);
        delete pSource;
    }
    return pZipSource;
}
