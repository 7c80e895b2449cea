// SmallDisk: a real tmpfs of a few pages mounted for a test, to be filled to the brim.
#pragma once

#include <string>

#ifdef __linux__
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#endif

class SmallDisk {
 public:
  static constexpr long kPage = 4096;

  // Mounts a tmpfs of pages pages on a fresh folder (root only, Linux only); Mounted() tells, and
  // Why() says why not.
  explicit SmallDisk(int pages) {
#ifdef __linux__
    char name[] = "/tmp/parmit-disk-XXXXXX";
    if (!mkdtemp(name)) {
      FWhy = std::strerror(errno);
      return;
    }
    FPath = name;
    if (geteuid() != 0) {
      FWhy = "mounting a tmpfs needs root";
      return;
    }
    const std::string options = "size=" + std::to_string(pages * kPage) + ",mode=0777";
    if (mount("tmpfs", FPath.c_str(), "tmpfs", 0, options.c_str()) != 0) {
      FWhy = std::string("mount: ") + std::strerror(errno);
      return;
    }
    FMounted = true;
#else
    (void)pages;
    FWhy = "a tmpfs is Linux's";
#endif
  }
  ~SmallDisk() {
#ifdef __linux__
    if (FMounted) umount2(FPath.c_str(), MNT_DETACH);
    if (!FPath.empty()) rmdir(FPath.c_str());
#endif
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  bool Mounted() const { return FMounted; }
  const std::string& Why() const { return FWhy; }
  const std::string& Path() const { return FPath; }
  std::string File(const std::string& name) const { return FPath + "/" + name; }

  // Fills the disk with the file "filler" until the system refuses a byte more, then gives
  // freePages pages back; false when the disk would not fill.
  bool Fill(int freePages = 0) {
#ifdef __linux__
    const int fd = open(File("filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return false;
    const std::string page(static_cast<std::size_t>(kPage), 'f');
    off_t size = 0;
    for (;;) {
      const ssize_t n = write(fd, page.data(), page.size());
      if (n <= 0) break;
      size += n;
    }
    const bool full = errno == ENOSPC;
    const bool given = ftruncate(fd, size - (size % kPage) - freePages * kPage) == 0;
    close(fd);
    return full && given && FreeBytes() == freePages * kPage;
#else
    (void)freePages;
    return false;
#endif
  }

  long FreeBytes() const {
#ifdef __linux__
    struct statvfs st {};
    if (statvfs(FPath.c_str(), &st) != 0) return -1;
    return static_cast<long>(st.f_bavail * st.f_frsize);
#else
    return -1;
#endif
  }

 private:
  std::string FPath;
  std::string FWhy;
  bool FMounted = false;
};
