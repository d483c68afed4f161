/*
 * Checks clipboard text exchange over X11 with a Window as owner, as requestor, or as both, and
 * the host's own connection playing the missing side. Everything runs on one thread, so a transfer
 * advances only when each side is pumped or served in turn: the reader asks, the owner answers,
 * the reader picks up the answer. Ask looks at raw replies from a Window that owns the selection,
 * while HostOwner feeds chosen replies to a Window that pastes. The selection belongs to the X
 * server, so a test that needs a certain owner sets it first.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "fixture.h"

namespace velkin::native::testing {
namespace {

class ClipboardTest : public NativeTest {
 protected:
  void SetUp() override {
    NativeTest::SetUp();
    // A skip raised in the base SetUp returns only from that function, so this one has to stop by
    // itself.
    if (IsSkipped()) return;
    parent_ = host_->CreateParent(300, 200);
    owner_ = OpenOn(parent_, {100, 100}, kInputKeyboard);
    Options o;
    o.size = {100, 100};
    o.handler = pasted_.Take();
    auto r = Window::Open(kPlatformX11, parent_, o);
    ASSERT_OK(r);
    reader_ = std::move(*r);
    clipboard_ = host_->Atom("CLIPBOARD");
    utf8_ = host_->Atom("UTF8_STRING");
    targets_ = host_->Atom("TARGETS");
  }
  void TearDown() override {
    // The windows go before their parent, because the X server destroys child windows along with
    // it. After a skip parent_ is still 0 and there is nothing to destroy.
    owner_.reset();
    reader_.reset();
    if (parent_ != 0) host_->Destroy(parent_);
  }

  // Pumps both windows (and lets serve answer the host's share) until the
  // reader has its clipboard event; null if none arrives.
  const Event* Paste(const std::function<void()>& serve = {}) {
    // Old answers are dropped so that the loop waits for this request's event. The returned
    // pointer points into pasted_.events and dies with the next Paste.
    pasted_.events.clear();
    reader_->RequestClipboardText();
    // The bound turns a missing answer into null instead of a hang. One paste may need several
    // rounds, since a refused target can lead to a second request.
    for (int i = 0; i < 200 && pasted_.Count(EventKind::kClipboard) == 0; ++i) {
      owner_->Pump(256);
      if (serve) serve();
      reader_->Pump(256);
    }
    for (const Event& e : pasted_.events) {
      if (e.kind == EventKind::kClipboard) return &e;
    }
    return nullptr;
  }

  // The host asks the current owner for target and reads what it got:
  // the property's type, format and bytes, or type 0 for a refusal.
  struct Answer {
    xcb_atom_t type = 0;
    int format = 0;
    std::vector<uint8_t> bytes;
  };
  Answer Ask(xcb_atom_t target) {
    xcb_connection_t* c = host_->Conn();
    const xcb_atom_t prop = host_->Atom("HOST_PROP");
    xcb_convert_selection(c, parent_, clipboard_, target, prop, XCB_CURRENT_TIME);
    host_->Sync();
    // The owner replies only while it is pumped, so this must come between sending the request and
    // waiting for the notify.
    owner_->Pump(256);
    Freed<xcb_generic_event_t> ev(host_->WaitEvent(XCB_SELECTION_NOTIFY));
    Answer a;
    // No event at all gives type 0, the same as a refusal.
    if (!ev) return a;
    const auto* n = reinterpret_cast<xcb_selection_notify_event_t*>(ev.p);
    EXPECT_EQ(n->target, target);
    if (n->property == XCB_NONE) return a;
    // The delete flag removes the property once it is read in full, so the next Ask cannot see old
    // bytes. The length counts 32-bit units, so 1 << 20 allows 4 MiB, far above the 64 KiB text
    // limit.
    Freed<xcb_get_property_reply_t> r(xcb_get_property_reply(
        c, xcb_get_property(c, 1, parent_, n->property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 20),
        nullptr));
    if (!r) return a;
    a.type = r->type;
    a.format = r->format;
    const auto* v = static_cast<const uint8_t*>(xcb_get_property_value(r.p));
    a.bytes.assign(v, v + xcb_get_property_value_length(r.p));  // in bytes
    return a;
  }

  xcb_window_t parent_ = 0;
  std::unique_ptr<Window> owner_;
  std::unique_ptr<Window> reader_;
  Recorder pasted_;
  xcb_atom_t clipboard_ = 0, utf8_ = 0, targets_ = 0;
};

TEST_F(ClipboardTest, CopyInOneWindowPasteInAnother) {
  const std::string text = "h\xC3\xA9llo \xE2\x82\xAC 12.5 Hz";
  ASSERT_OK(owner_->SetClipboardText(text));
  const Event* e = Paste();
  ASSERT_NE(e, nullptr);
  EXPECT_TRUE(e->ok);
  EXPECT_EQ(e->text, text);
  // Exactly one event per paste, and the requestor window is gone again.
  EXPECT_EQ(pasted_.Count(EventKind::kClipboard), 1);
  EXPECT_EQ(host_->Children(Backend(*reader_).Id()), 0);
}

TEST_F(ClipboardTest, OwnerAnswersTargetsUtf8AndLatin1) {
  ASSERT_OK(
      owner_->SetClipboardText("\xC3\xBC\xE2\x82\xAC\xF0\x9F\x8E\xB8"
                               "a"));  // ü € 🎸 a
  const Answer t = Ask(targets_);
  EXPECT_EQ(t.type, XCB_ATOM_ATOM);
  EXPECT_EQ(t.format, 32);
  // Three items of format 32 take 3 × 4 = 12 bytes. This has to be an ASSERT, because the memcpy
  // below reads 12 bytes whatever arrived.
  ASSERT_EQ(t.bytes.size(), 12u) << "exactly three atoms";
  std::vector<uint32_t> atoms(3);
  std::memcpy(atoms.data(), t.bytes.data(), 12);
  EXPECT_EQ(atoms, (std::vector<uint32_t>{targets_, utf8_, XCB_ATOM_STRING}));

  const Answer u = Ask(utf8_);
  EXPECT_EQ(u.type, utf8_);
  EXPECT_EQ(u.format, 8);
  EXPECT_EQ(std::string(u.bytes.begin(), u.bytes.end()),
            "\xC3\xBC\xE2\x82\xAC\xF0\x9F\x8E\xB8"
            "a");

  const Answer s = Ask(XCB_ATOM_STRING);
  EXPECT_EQ(s.type, XCB_ATOM_STRING);
  // Latin-1 has one byte per code point up to U+00FF: ü is U+00FC and becomes FC, while € and the
  // guitar lie above and each become a single '?'. The 10 UTF-8 bytes shrink to 4.
  EXPECT_EQ(s.bytes, (std::vector<uint8_t>{0xFC, '?', '?', 'a'}));

  const Answer other = Ask(host_->Atom("image/png"));
  EXPECT_EQ(other.type, 0u) << "an unknown target is refused";
}

TEST_F(ClipboardTest, TextLimits) {
  struct Case {
    size_t bytes;
    bool ok;
  };
  // Both limits are inclusive, 1 and 65536 bytes. The order matters: the refused 65537 comes last
  // and must leave the 65536-byte text in place, which the paste below then reads.
  for (const Case c : {Case{0, false}, Case{1, true}, Case{65536, true}, Case{65537, false}}) {
    const Error err = owner_->SetClipboardText(std::string(c.bytes, 'x'));
    if (c.ok) {
      EXPECT_OK(err) << c.bytes;
    } else {
      ASSERT_TRUE(err) << c.bytes;
      EXPECT_EQ(err.Message(), "native: clipboard text empty or too long") << c.bytes;
    }
  }
  // The largest text travels whole.
  const Event* e = Paste();
  ASSERT_NE(e, nullptr);
  EXPECT_TRUE(e->ok);
  EXPECT_EQ(e->text, std::string(65536, 'x'));
}

// The host owns the clipboard and serves requests the way the test says.
class HostOwner {
 public:
  HostOwner(Host& host, xcb_window_t window) : host_(host), window_(window) {
    // Taking the selection makes the server send later CLIPBOARD requests to the host's
    // connection, where Serve finds them.
    xcb_set_selection_owner(host.Conn(), window, host.Atom("CLIPBOARD"), XCB_CURRENT_TIME);
    host.Sync();
  }
  struct Offer {
    xcb_atom_t target;
    xcb_atom_t type;
    std::string bytes;
  };
  // Answers every pending request: with an offer's type and bytes when its
  // target is asked for, otherwise with property None.
  void Serve(const std::vector<Offer>& table) {
    xcb_connection_t* c = host_.Conn();
    host_.Sync();
    // Each polled event is heap memory that the caller frees. Events that are not selection
    // requests are dropped here.
    while (xcb_generic_event_t* ev = xcb_poll_for_event(c)) {
      // The top bit marks events sent by SendEvent; masking it off leaves the event code.
      if ((ev->response_type & 0x7F) == XCB_SELECTION_REQUEST) {
        const auto* r = reinterpret_cast<xcb_selection_request_event_t*>(ev);
        asked.push_back(r->target);
        // Zero initialisation leaves property at None, which means refusal unless an offer below
        // matches.
        xcb_selection_notify_event_t n{};
        n.response_type = XCB_SELECTION_NOTIFY;
        n.requestor = r->requestor;
        n.selection = r->selection;
        n.target = r->target;
        n.time = r->time;
        for (const Offer& o : table) {
          if (o.target != r->target) continue;
          // The property is written before the notify goes out, because the requestor reads it as
          // soon as the notify arrives.
          xcb_change_property(c, XCB_PROP_MODE_REPLACE, r->requestor, r->property, o.type, 8,
                              uint32_t(o.bytes.size()), o.bytes.data());
          n.property = r->property;
        }
        xcb_send_event(c, 0, r->requestor, 0, reinterpret_cast<const char*>(&n));
      }
      std::free(ev);
    }
    host_.Sync();
  }
  // Requested targets in order of arrival, including the refused ones.
  std::vector<xcb_atom_t> asked;

 private:
  Host& host_;
  xcb_window_t window_;
};

TEST_F(ClipboardTest, StringOnlyOwnerIsRetriedAsLatin1) {
  HostOwner owner(*host_, parent_);
  const Event* e = Paste([&] { owner.Serve({{XCB_ATOM_STRING, XCB_ATOM_STRING, "caf\xE9"}}); });
  ASSERT_NE(e, nullptr);
  EXPECT_TRUE(e->ok);
  // The Latin-1 byte E9 is U+00E9, which takes the two bytes C3 A9 in UTF-8.
  EXPECT_EQ(e->text, "caf\xC3\xA9");
  EXPECT_EQ(owner.asked, (std::vector<xcb_atom_t>{utf8_, XCB_ATOM_STRING}));
}

// A failed paste still has to produce one event, with ok false and empty text, so a caller waiting
// for the answer is not left hanging. The oversized case is one byte past the limit, and the last
// one has the right target but the wrong type.
TEST_F(ClipboardTest, UnusableAnswersArriveAsFailures) {
  struct Case {
    const char* name;
    std::vector<HostOwner::Offer> table;
  };
  const Case cases[] = {
      {"owner offers nothing", {}},
      {"more than 64 KiB", {{utf8_, utf8_, std::string(65537, 'y')}}},
      {"UTF8_STRING answered with type STRING", {{utf8_, XCB_ATOM_STRING, "text"}}},
  };
  for (const Case& c : cases) {
    HostOwner owner(*host_, parent_);
    const Event* e = Paste([&] { owner.Serve(c.table); });
    ASSERT_NE(e, nullptr) << c.name;
    EXPECT_FALSE(e->ok) << c.name;
    EXPECT_EQ(e->text, "") << c.name;
    EXPECT_EQ(pasted_.Count(EventKind::kClipboard), 1) << c.name;
    EXPECT_EQ(host_->Children(Backend(*reader_).Id()), 0) << c.name;
  }
  // Nobody owns the clipboard: the server refuses at once, twice.
  xcb_set_selection_owner(host_->Conn(), XCB_NONE, clipboard_, XCB_CURRENT_TIME);
  host_->Sync();
  const Event* e = Paste();
  ASSERT_NE(e, nullptr);
  EXPECT_FALSE(e->ok);
}

// A second paste abandons the first: one answer only, for the second.
TEST_F(ClipboardTest, NewPasteAbandonsPendingOne) {
  ASSERT_OK(owner_->SetClipboardText("one"));
  // Nothing is pumped between this request and the one inside Paste, so the first is still pending
  // when the second starts.
  reader_->RequestClipboardText();
  const Event* e = Paste();
  ASSERT_NE(e, nullptr);
  EXPECT_TRUE(e->ok);
  EXPECT_EQ(e->text, "one");
  // Paste stops at the first clipboard event. These extra rounds give a late answer to the
  // abandoned request the chance to show up and be counted.
  for (int i = 0; i < 5; ++i) {
    owner_->Pump(256);
    reader_->Pump(256);
  }
  EXPECT_EQ(pasted_.Count(EventKind::kClipboard), 1);
}

}  // namespace
}  // namespace velkin::native::testing
