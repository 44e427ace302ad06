/*
 * Runs the datagram opcodes over loopback between two sockets that the fixture opens and binds. A
 * send names its destination as "ip:port" text, and a receive hands back the data together with
 * the sender in the same form. Data travels either as strings or through numbered buffers, and the
 * two paths differ in whether they record the last sender. The one-shot sends need no socket
 * handle.
 */
#include "core/buffers.h"
#include "net_fixture.h"

namespace {

using namespace net_fixture;

class Udp : public NetTest {
 protected:
  // A datagram socket of the table bound to 127.0.0.1 at a port of the system's choice.
  int64_t bound(int* port) {
    // Port 0 leaves the choice to the system, so the real port has to be read back from the
    // descriptor before a peer can address this socket.
    int64_t h = run1(Op::SOCK_NEW, {AF_INET, SOCK_DGRAM});
    EXPECT_EQ(run1(Op::SOCK_BIND, {h, new_str("127.0.0.1"), 0}), 1);
    set_recv_timeout(fd_of(h));
    *port = port_of(fd_of(h));
    return h;
  }
  std::string to(int port, const std::string& tail = "") {
    return "127.0.0.1:" + std::to_string(port) + tail;
  }
};

TEST_F(Udp, SendPollReceiveWithSender) {
  int pa = 0, pb = 0;
  int64_t a = bound(&pa), b = bound(&pb);
  EXPECT_EQ(run1(Op::UDP_SENDTO, {a, new_str("hello"), new_str(to(pb))}), 5);
  // Polling first waits up to a second for the datagram, so the receive below finds it there.
  EXPECT_EQ(run1(Op::SOCK_POLL, {b, 1000}), 1);
  std::vector<int64_t> got = run_on(Op::UDP_RECVFROM, {b, 100});
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(str_of(got[0]), "hello");
  EXPECT_EQ(str_of(got[1]), to(pa));
  EXPECT_EQ(got[2], 5);
}

TEST_F(Udp, ReceiveCutsToMaxAndRefusesBadSizes) {
  int pa = 0, pb = 0;
  int64_t a = bound(&pa), b = bound(&pb);
  // Sizes just outside the accepted range still push three values, so a program can pop the same
  // number of results after a failure.
  for (int64_t max : {int64_t{0}, int64_t{65537}, int64_t{-1}})
    EXPECT_EQ(run_on(Op::UDP_RECVFROM, {b, max}), (std::vector<int64_t>{-1, -1, -1})) << max;
  EXPECT_EQ(run_on(Op::UDP_RECVFROM, {SOCK_HANDLE_BASE + 99, 10}), (std::vector<int64_t>{-1, -1, -1}));
  run1(Op::UDP_SENDTO, {a, new_str("0123456789"), new_str(to(pb))});
  // Ten bytes were sent; the third result is the cut length 4, not the datagram's length.
  std::vector<int64_t> got = run_on(Op::UDP_RECVFROM, {b, 4});
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(str_of(got[0]), "0123");
  EXPECT_EQ(got[2], 4);
}

// Destination texts: the port is read as atoi reads it, the text is cut to 63 bytes before
// its last colon is found.
TEST_F(Udp, DestinationTexts) {
  int pa = 0, pb = 0;
  int64_t a = bound(&pa), b = bound(&pb);
  // At least 80 characters come before ":9", so the 63-byte cut removes it and the last colon left
  // is the one before the real port. The port digits then end at the first z.
  std::string padded = to(pb, std::string(70, 'z')) + ":9";
  struct Case {
    std::string text;
    bool arrives;
  } cases[] = {{to(pb, "x"), true}, {padded, true}, {"127.0.0.1" + std::to_string(pb), false}};
  for (const Case& k : cases) {
    int64_t sent = run1(Op::UDP_SENDTO, {a, new_str("d"), new_str(k.text)});
    bool arrived = run1(Op::SOCK_POLL, {b, 200}) == 1;
    EXPECT_EQ(arrived, k.arrives) << k.text;
    if (arrived) {
      EXPECT_EQ(sent, 1);
      // Drains the datagram, or the next case's poll would report this one.
      run_on(Op::UDP_RECVFROM, {b, 10});
    }
  }
  EXPECT_EQ(run1(Op::UDP_SENDTO, {a, 0, new_str(to(pb))}), -1) << "data no string";
  EXPECT_EQ(run1(Op::UDP_SENDTO, {a, new_str("d"), 0}), -1) << "address no string";
}

TEST_F(Udp, BufferReceiveSetsTheLastSender) {
  int pa = 0, pb = 0;
  int64_t a = bound(&pa), b = bound(&pb);
  EXPECT_EQ(str_of(run1(Op::UDP_LAST_FROM, {})), "");
  run1(Op::UDP_SENDTO, {a, new_str("via string"), new_str(to(pb))});
  run_on(Op::UDP_RECVFROM, {b, 100});
  EXPECT_EQ(str_of(run1(Op::UDP_LAST_FROM, {})), "") << "only the buffer receive sets it";
  int slot = buf_alloc(8);
  // A leading zero byte and 0xff show that the length, not a terminator, bounds the data.
  memcpy(buf_data[slot], "\x00\xff\x10", 3);
  buf_len[slot] = 3;
  EXPECT_EQ(run1(Op::UDP_BUF_SENDTO, {a, new_str(to(pb)), BUF_HANDLE_BASE + slot}), 3);
  int64_t h = run1(Op::UDP_BUF_RECVFROM, {b, 64});
  int got = buf_slot_of(h);
  ASSERT_GE(got, 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf_data[got]), buf_len[got]),
            std::string("\x00\xff\x10", 3));
  EXPECT_EQ(str_of(run1(Op::UDP_LAST_FROM, {})), to(pa));
  EXPECT_EQ(run1(Op::UDP_BUF_RECVFROM, {b, 0}), -1);
  EXPECT_EQ(run1(Op::UDP_BUF_SENDTO, {a, new_str(to(pb)), 0}), -1) << "no buffer";
  // buf_free takes a handle, so the slot number needs BUF_HANDLE_BASE added. The receive made a
  // buffer of its own, which is freed too.
  buf_free(h);
  buf_free(BUF_HANDLE_BASE + slot);
}

TEST_F(Udp, OneShotMulticastAndBroadcast) {
  int pb = 0;
  int64_t b = bound(&pb);
  // A plain loopback address stands in for a group, so the bound socket receives it without
  // joining one.
  EXPECT_EQ(run1(Op::MULTICAST, {new_str("127.0.0.1"), pb, new_str("group")}), 5);
  std::vector<int64_t> got = run_on(Op::UDP_RECVFROM, {b, 100});
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(str_of(got[0]), "group");
  EXPECT_EQ(run1(Op::MULTICAST, {0, pb, new_str("group")}), -1);
  EXPECT_EQ(run1(Op::MULTICAST, {new_str("127.0.0.1"), pb, 0}), -1);
  EXPECT_EQ(run1(Op::BROADCAST, {pb, 0}), 1) << "nothing to send is still 1";
  // Confirms that the empty broadcast delivered nothing despite its result of 1.
  EXPECT_EQ(run1(Op::SOCK_POLL, {b, 100}), 0);
  EXPECT_EQ(run1(Op::BROADCAST, {pb, new_str("all")}), 1);
}

}  // namespace
