#include "platform/FileWatch.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string_view>

#include <fcntl.h>
#include <linux/io_uring.h>
#include <linux/magic.h>
#include <poll.h>
#include <pthread.h>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Whatever can change what the name stands for. IN_ATTRIB on the file also reports a change of
// its link count, so a removal through another name shows.
constexpr std::uint32_t kFileEvents = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF;
constexpr std::uint32_t kFolderEvents =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;

constexpr std::uint64_t kPollTag = 1;

std::atomic<std::uint64_t> workingDirChanges{0};

// inotify sees only changes made through this machine's kernel: a file on a network share can be
// changed by another machine unseen, so only these local file systems are watched. An overlay's
// lower layers must not change while it is mounted.
bool IsLocalFileSystem(long type) {
    switch (type) {
        case EXT4_SUPER_MAGIC:   // also ext2 and ext3
        case XFS_SUPER_MAGIC:
        case BTRFS_SUPER_MAGIC:
        case TMPFS_MAGIC:
        case F2FS_SUPER_MAGIC:
        case OVERLAYFS_SUPER_MAGIC:
            return true;
        default:
            return false;
    }
}

// "Quenbry.ini" and "./Quenbry.ini" name a file directly in the working directory; anything with
// more folders in it could change through a rename of a folder that is not watched.
bool IsNameInWorkingDirectory(std::string_view name) {
    if (name.substr(0, 2) == "./") name.remove_prefix(2);
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos;
}

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd_ >= 0) close(fd_);
    }
    int get() const { return fd_; }
    void Reset(int fd) {
        if (fd_ >= 0) close(fd_);
        fd_ = fd;
    }

private:
    int fd_;
};

class Mapping {
public:
    Mapping() = default;
    Mapping(const Mapping&) = delete;
    Mapping& operator=(const Mapping&) = delete;
    ~Mapping() {
        if (data_ != nullptr) munmap(data_, size_);
    }
    bool Map(int fd, std::size_t size, off_t offset) {
        void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd, offset);
        if (p == MAP_FAILED) return false;
        data_ = static_cast<char*>(p);
        size_ = size;
        return true;
    }
    char* data() const { return data_; }

private:
    char* data_ = nullptr;
    std::size_t size_ = 0;
};

// A small io_uring with one poll request on the inotify descriptor at a time. The kernel posts
// the poll's completion before this process next runs its own code, so a write made just now,
// by this thread or by a process it has waited for, is already in the completion ring.
class PollRing {
public:
    bool Open() {
        io_uring_params params{};
        fd_.Reset(static_cast<int>(syscall(SYS_io_uring_setup, 2, &params)));
        if (fd_.get() < 0) return false;
        const std::size_t sqSize = params.sq_off.array + params.sq_entries * sizeof(unsigned);
        const std::size_t cqSize = params.cq_off.cqes + params.cq_entries * sizeof(io_uring_cqe);
        if (!sqRing_.Map(fd_.get(), sqSize, IORING_OFF_SQ_RING) || !cqRing_.Map(fd_.get(), cqSize, IORING_OFF_CQ_RING) ||
            !sqes_.Map(fd_.get(), params.sq_entries * sizeof(io_uring_sqe), IORING_OFF_SQES)) {
            return false;
        }
        char* sq = sqRing_.data();
        sqTail_ = reinterpret_cast<unsigned*>(sq + params.sq_off.tail);
        sqMask_ = *reinterpret_cast<unsigned*>(sq + params.sq_off.ring_mask);
        sqArray_ = reinterpret_cast<unsigned*>(sq + params.sq_off.array);
        char* cq = cqRing_.data();
        cqHead_ = reinterpret_cast<unsigned*>(cq + params.cq_off.head);
        cqTail_ = reinterpret_cast<unsigned*>(cq + params.cq_off.tail);
        return true;
    }

    bool HasCompletion() const {
        return __atomic_load_n(cqTail_, __ATOMIC_ACQUIRE) != __atomic_load_n(cqHead_, __ATOMIC_RELAXED);
    }

    // Takes every completion off the ring; true when one of them ended the poll.
    bool TakeCompletions() {
        const bool any = HasCompletion();
        __atomic_store_n(cqHead_, __atomic_load_n(cqTail_, __ATOMIC_ACQUIRE), __ATOMIC_RELEASE);
        return any;
    }

    bool SubmitPoll(int fd) {
        const unsigned tail = *sqTail_;
        const unsigned index = tail & sqMask_;
        io_uring_sqe* sqe = reinterpret_cast<io_uring_sqe*>(sqes_.data()) + index;
        std::memset(sqe, 0, sizeof *sqe);
        sqe->opcode = IORING_OP_POLL_ADD;
        sqe->fd = fd;
        sqe->poll32_events = POLLIN;
        sqe->user_data = kPollTag;
        sqArray_[index] = index;
        __atomic_store_n(sqTail_, tail + 1, __ATOMIC_RELEASE);
        long rc;
        do {
            rc = syscall(SYS_io_uring_enter, fd_.get(), 1, 0, 0, nullptr, 0);
        } while (rc < 0 && errno == EINTR);
        return rc == 1;
    }

private:
    Fd fd_;
    Mapping sqRing_;
    Mapping cqRing_;
    Mapping sqes_;
    unsigned* sqTail_ = nullptr;
    unsigned sqMask_ = 0;
    unsigned* sqArray_ = nullptr;
    unsigned* cqHead_ = nullptr;
    unsigned* cqTail_ = nullptr;
};

class Watcher {
public:
    bool Watch(const std::string& name) {
        // Counted before anything is looked at: a change of folder from here on shows in the count.
        const std::uint64_t generation = workingDirChanges.load(std::memory_order_acquire);
        // A name refused before stays refused, without a system call, until its folder reports
        // something: a reader then checks the stamp on every call, and no more than that.
        if (refused_ == name && refusedGeneration_ == generation && !ring_.HasCompletion()) return false;
        watched_.clear();
        refused_.clear();
        if (!IsNameInWorkingDirectory(name) || !Ready()) return false;
        for (int* wd : {&folderWd_, &fileWd_}) {
            if (*wd >= 0) inotify_rm_watch(inotify_.get(), *wd);
            *wd = -1;
        }
        struct statfs fs {};
        if (statfs(".", &fs) != 0 || !IsLocalFileSystem(static_cast<long>(fs.f_type))) return Refuse(name, generation);
        folderWd_ = inotify_add_watch(inotify_.get(), ".", kFolderEvents | IN_ONLYDIR);
        if (folderWd_ < 0) return false;
        fileWd_ = inotify_add_watch(inotify_.get(), name.c_str(), kFileEvents | IN_DONT_FOLLOW);
        // A link's target can be replaced in a folder that is not watched. Should the name be
        // swapped between the watch and this look, the folder's watch has already reported it.
        struct stat st {};
        const bool plainFile = fileWd_ >= 0 && lstat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode);

        // What happened before the watches were set is the caller's to read from the file itself.
        char events[4096];
        while (read(inotify_.get(), events, sizeof events) > 0) {
        }
        if (ring_.TakeCompletions()) pollArmed_ = false;
        if (!pollArmed_) pollArmed_ = ring_.SubmitPoll(inotify_.get());
        if (!pollArmed_) return false;
        if (!plainFile) return Refuse(name, generation);
        watched_ = name;
        generation_ = generation;
        return true;
    }

    bool Unchanged(const std::string& name) const {
        return !watched_.empty() && watched_ == name &&
               generation_ == workingDirChanges.load(std::memory_order_acquire) && !ring_.HasCompletion();
    }

    // The inotify descriptor and the ring are shared with a child made by fork(): were the child
    // to take the completions, this process would miss them. The child checks the file instead.
    void Forsake() {
        forsaken_ = true;
        watched_.clear();
        refused_.clear();
    }

private:
    bool Ready() {
        if (forsaken_) return false;
        if (!tried_) {
            tried_ = true;
            inotify_.Reset(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
            ready_ = inotify_.get() >= 0 && ring_.Open() && pthread_atfork(nullptr, nullptr, &ForsakeInChild) == 0;
        }
        return ready_;
    }

    static void ForsakeInChild();

    bool Refuse(const std::string& name, std::uint64_t generation) {
        refused_ = name;
        refusedGeneration_ = generation;
        return false;
    }

    bool tried_ = false;
    bool ready_ = false;
    bool forsaken_ = false;
    Fd inotify_;
    PollRing ring_;
    bool pollArmed_ = false;
    int folderWd_ = -1;
    int fileWd_ = -1;
    std::string watched_;   // empty: nothing watched
    std::uint64_t generation_ = 0;
    std::string refused_;   // a name found missing, a link or on a network share; empty: none
    std::uint64_t refusedGeneration_ = 0;
};

// Never destroyed: a settings read from a destructor at exit still finds it.
Watcher& TheWatcher() {
    static Watcher* watcher = new Watcher;
    return *watcher;
}

void Watcher::ForsakeInChild() { TheWatcher().Forsake(); }

}  // namespace

namespace quenbry {

bool WatchFileInWorkingDirectory(const std::string& name) { return TheWatcher().Watch(name); }

bool FileUnchangedSinceWatch(const std::string& name) { return TheWatcher().Unchanged(name); }

}  // namespace quenbry

// Every change of working directory in this process passes here (the C and C++ libraries and Qt
// call these by name), so a watched "./Quenbry.ini" is not taken for the one in another folder.
extern "C" int chdir(const char* path) noexcept {
    const long rc = syscall(SYS_chdir, path);
    workingDirChanges.fetch_add(1, std::memory_order_acq_rel);
    return static_cast<int>(rc);
}

extern "C" int fchdir(int fd) noexcept {
    const long rc = syscall(SYS_fchdir, fd);
    workingDirChanges.fetch_add(1, std::memory_order_acq_rel);
    return static_cast<int>(rc);
}
