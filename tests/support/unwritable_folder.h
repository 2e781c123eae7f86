// A folder made unwritable for the life of the object, as an installed program's folder is for
// its user: permissions 0555 and, for root (whom permissions do not stop), the immutable
// attribute. ok() is false when the file system allows neither; the test should then skip.
#pragma once

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace axtest {

class UnwritableFolder {
 public:
  explicit UnwritableFolder(std::string path) : path_(std::move(path)) {
    chmod(path_.c_str(), 0555);
    if (access(path_.c_str(), W_OK) == 0) immutable_ = SetImmutable(true);
  }
  ~UnwritableFolder() {
    if (immutable_) SetImmutable(false);
    chmod(path_.c_str(), 0755);
  }
  UnwritableFolder(const UnwritableFolder&) = delete;
  UnwritableFolder& operator=(const UnwritableFolder&) = delete;

  bool ok() const { return access(path_.c_str(), W_OK) != 0; }

 private:
  bool SetImmutable(bool on) {
    int fd = open(path_.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return false;
    int flags = 0;
    bool done = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
      flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
      done = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    close(fd);
    return done;
  }
  std::string path_;
  bool immutable_ = false;
};

}  // namespace axtest
