// A folder that takes no new file while this lives, for tests of writes that
// must fail there and keep what the folder holds, also when the tests run as
// the superuser, whom permissions do not bind: then the folder and its files
// are given to "nobody" and the process acts as "nobody" (its effective user,
// all threads) until the end, so that code running in this process, a window
// and its dialogs included, meets the folder as an ordinary user would. Unlike
// writefail::RunUnprivileged it needs no child process. Everything comes back
// afterwards: modes, owners, the effective user.
#pragma once
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

class ScopedReadOnlyFolder {
public:
    explicit ScopedReadOnlyFolder(const std::string& folder) : folder_(folder)
    {
        namespace fs = std::filesystem;
        asRoot_ = ::geteuid() == 0;
        if (asRoot_) {
            // The ancestors are searched by "nobody": a private test folder above is opened for that.
            for (fs::path p = fs::path(folder).parent_path(); !p.empty() && p != p.root_path(); p = p.parent_path())
                Remember(p.string(), 0001);
            for (const fs::directory_entry& e : fs::directory_iterator(folder)) Give(e.path().string());
            Give(folder);
        }
        struct stat st {};
        ok_ = ::stat(folder.c_str(), &st) == 0;
        modes_.push_back({folder, st.st_mode & 07777});
        ok_ = ok_ && ::chmod(folder.c_str(), 0555) == 0;
        if (asRoot_) ok_ = ok_ && ::seteuid(kNobody) == 0;
        EXPECT_TRUE(ok_) << "the folder " << folder << " could not be made read-only";
    }
    ~ScopedReadOnlyFolder()
    {
        const bool back = !asRoot_ || ::seteuid(0) == 0;
        EXPECT_TRUE(back) << "the superuser's rights did not come back";
        for (auto it = modes_.rbegin(); it != modes_.rend(); ++it) ::chmod(it->first.c_str(), it->second);
        for (const auto& [path, owner] : owners_) ::lchown(path.c_str(), owner.first, owner.second);
    }
    ScopedReadOnlyFolder(const ScopedReadOnlyFolder&) = delete;
    ScopedReadOnlyFolder& operator=(const ScopedReadOnlyFolder&) = delete;

    bool Ok() const { return ok_; }

private:
    static constexpr uid_t kNobody = 65534;

    // Adds `bits` to the mode of `path`, remembering the old one.
    void Remember(const std::string& path, mode_t bits)
    {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0 || (st.st_mode & bits) == bits) return;
        modes_.push_back({path, st.st_mode & 07777});
        ::chmod(path.c_str(), (st.st_mode & 07777) | bits);
    }
    void Give(const std::string& path)
    {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) return;
        owners_.push_back({path, {st.st_uid, st.st_gid}});
        ::lchown(path.c_str(), kNobody, st.st_gid);
    }

    std::string folder_;
    bool asRoot_ = false;
    bool ok_ = false;
    std::vector<std::pair<std::string, mode_t>> modes_;
    std::vector<std::pair<std::string, std::pair<uid_t, gid_t>>> owners_;
};
