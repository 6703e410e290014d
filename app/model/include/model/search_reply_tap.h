// Search replies on their way to the upgrade dialog's restart check.
//
// The library reports every search reply of a context to the one callback that
// was given at Startup: the main window's, which hands it to Orvelle's link.
// So the link forwards each reply's address through its tap to the upgrade
// dialog that is open, if any;
// the dialog's restart check then asks which addresses were heard since its
// own search began. Forward runs on the library's threads, everything else on
// the window's.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "qdxnet.h"

namespace qdx::model {

// One reply heard: the camera's address and the software version it reports
// (the record's GBK bytes, as they came).
struct HeardCamera {
    std::string ip;
    std::string softVer;
};

// The addresses heard, in the order of arrival; safe from any thread.
class HeardAddresses {
  public:
    void Add(std::string_view ip, std::string_view softVer = {});
    void Clear();
    std::vector<std::string> Snapshot() const;
    // Every reply with its version, in the order of arrival.
    std::vector<HeardCamera> Cameras() const;

  private:
    mutable std::mutex mutex_;
    std::vector<HeardCamera> heard_;
};

class SearchReplyTap {
  public:
    // While an Attachment lives, every forwarded reply's address goes to
    // heard. Its end waits for a Forward in progress, so heard may be freed
    // right after.
    class Attachment {
      public:
        Attachment() = default;
        Attachment(SearchReplyTap& tap, HeardAddresses& heard);
        ~Attachment() { Reset(); }
        Attachment(Attachment&& other) noexcept;
        Attachment& operator=(Attachment&& other) noexcept;
        Attachment(const Attachment&) = delete;
        Attachment& operator=(const Attachment&) = delete;
        void Reset();

      private:
        SearchReplyTap* tap_ = nullptr;
    };

    // On a library thread, inside the event callback: never throws.
    void Forward(const DeviceInfo& reply) noexcept;

  private:
    std::mutex mutex_;
    HeardAddresses* heard_ = nullptr;  // one listener at a time: the dialog is modal
};

}  // namespace qdx::model
