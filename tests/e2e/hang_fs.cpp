// A file system that stops answering, as a sleeping NAS or a hard NFS mount
// whose server went away does: the listing of its root and the attributes of
// its entries come back, but reading photo.jpg, listing the folder album and
// even looking up any name in the folder asleep never return. Each request
// that hangs first appends a line to the file named by HANG_FS_LOG, so that
// a test knows the program is stuck in it. (A lookup that hangs holds up
// the other lookups in its folder, so the one that does is not the root.)
//   hang-fs MOUNTPOINT -f            (libfuse's own options follow)
#define FUSE_USE_VERSION 31
#include <fuse.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

void note(const char* what, const char* path) {
  const char* log = getenv("HANG_FS_LOG");
  if (!log) return;
  FILE* f = fopen(log, "a");
  if (!f) return;
  fprintf(f, "%s %s\n", what, path);
  fclose(f);
}

[[noreturn]] void hang(const char* what, const char* path) {
  note(what, path);
  for (;;) pause();
}

int hang_getattr(const char* path, struct stat* st, struct fuse_file_info* fi) {
  (void)fi;
  memset(st, 0, sizeof *st);
  if (strcmp(path, "/") == 0 || strcmp(path, "/album") == 0 || strcmp(path, "/asleep") == 0) {
    st->st_mode = S_IFDIR | 0755;
    st->st_nlink = 2;
    return 0;
  }
  if (strcmp(path, "/photo.jpg") == 0) {
    st->st_mode = S_IFREG | 0644;
    st->st_nlink = 1;
    st->st_size = 1 << 20;
    return 0;
  }
  if (strncmp(path, "/asleep/", 8) == 0) hang("getattr", path);
  return -ENOENT;
}

int hang_readdir(const char* path, void* buf, fuse_fill_dir_t fill, off_t off, struct fuse_file_info* fi,
                 enum fuse_readdir_flags flags) {
  (void)off, (void)fi, (void)flags;
  if (strcmp(path, "/album") == 0) hang("readdir", path);
  if (strcmp(path, "/") != 0) return -ENOENT;
  for (const char* name : {".", "..", "photo.jpg", "album", "asleep"})
    fill(buf, name, nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
  return 0;
}

int hang_open(const char* path, struct fuse_file_info* fi) {
  // No page cache: each read comes here, even after an earlier one was
  // given up on.
  fi->direct_io = 1;
  return strcmp(path, "/photo.jpg") == 0 ? 0 : -ENOENT;
}

int hang_read(const char* path, char* buf, size_t size, off_t off, struct fuse_file_info* fi) {
  (void)buf, (void)size, (void)off, (void)fi;
  hang("read", path);
  return 0;
}

int main(int argc, char** argv) {
  fuse_operations ops{};
  ops.getattr = hang_getattr;
  ops.open = hang_open;
  ops.read = hang_read;
  ops.readdir = hang_readdir;
  return fuse_main(argc, argv, &ops, nullptr);
}
