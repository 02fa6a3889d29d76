// The virtual Modbus slave against libmodbus, an RTU master written by
// others: the slave's frames must satisfy a real master, not only the
// toolkit's codec that built them. The slave sits on a pty the way the
// serial bridge holds it (a UartDevice with a wire to the box's side) and
// answers on a real-time clock; libmodbus talks to the pty's other end from
// its own thread while this one serves the slave's event loop.
#include <QCoreApplication>
#include <QSocketNotifier>

#include <fcntl.h>
#include <modbus/modbus.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

#include <atomic>
#include <cerrno>
#include <functional>
#include <thread>

#include "runtime/serial_bridge.h"
#include "toolkit/unique_fd.h"
#include "world/modbus_slave.h"
#include "world/real_world_clock.h"

namespace corvane {
namespace {

// A slave from YAML on the master side of a fresh pty.
class PtySlave : public UartWire {
 public:
  explicit PtySlave(const char* yaml) : pty_(posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK)) {
    if (pty_.get() < 0 || grantpt(pty_.get()) != 0 || unlockpt(pty_.get()) != 0) return;
    termios raw{};
    tcgetattr(pty_.get(), &raw);
    cfmakeraw(&raw);
    tcsetattr(pty_.get(), TCSANOW, &raw);
    path_ = ptsname(pty_.get());
    model_ = ModbusSlave(YAML::Load(yaml)).copy();
    model_->set_name("meter");
    model_->bind(WorldEnv{&clock_, &ledger_, 1});
    model_->open(SerialSettings{}, this);
    notifier_ = std::make_unique<QSocketNotifier>(pty_.get(), QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { from_master(); });
  }
  ~PtySlave() { model_->close(); }

  const std::string& path() const { return path_; }

  void to_box(const char* data, std::size_t n) override {
    while (n > 0) {
      const ssize_t w = write(pty_.get(), data, n);
      if (w <= 0) return;
      data += w;
      n -= static_cast<std::size_t>(w);
    }
  }

  // Runs `master` on a libmodbus context for the pty (slave address
  // `address`, answers awaited `timeout_ms`) in its own thread, serving the
  // slave here until it is done.
  void with_master(int address, int timeout_ms, const std::function<void(modbus_t*)>& master) {
    std::atomic<bool> done{false};
    std::thread t([&] {
      modbus_t* ctx = modbus_new_rtu(path_.c_str(), 19200, 'N', 8, 1);
      if (!ctx) {
        ADD_FAILURE() << "no libmodbus context";
        done = true;
        return;
      }
      modbus_set_slave(ctx, address);
      modbus_set_response_timeout(ctx, 0, static_cast<std::uint32_t>(timeout_ms) * 1000);
      if (modbus_connect(ctx) == 0) {
        master(ctx);
        modbus_close(ctx);
      } else {
        ADD_FAILURE() << "libmodbus cannot open " << path_ << ": " << modbus_strerror(errno);
      }
      modbus_free(ctx);
      done = true;
    });
    while (!done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    t.join();
  }

 private:
  void from_master() {
    char buf[512];
    const ssize_t n = read(pty_.get(), buf, sizeof buf);
    if (n > 0) model_->from_box(buf, static_cast<std::size_t>(n));
  }

  UniqueFd pty_;
  std::string path_;
  RealWorldClock clock_;
  WorldLedger ledger_;
  std::unique_ptr<DeviceModel> model_;
  std::unique_ptr<QSocketNotifier> notifier_;
};

constexpr const char* METER = R"(
address: 7
holding: {0: 230, 1: 50, 2: 1234, 3: 7}
input: {10: 65535, 11: 1}
coils: {0: 1, 1: 0, 2: true}
discrete: {5: 1, 6: 0}
delay: 5ms
)";

TEST(ModbusSlaveUnderLibmodbus, ServesEveryFunctionAndRefusesWhatItCannot) {
  PtySlave slave(METER);
  ASSERT_FALSE(slave.path().empty());
  slave.with_master(7, 1000, [](modbus_t* ctx) {
    std::uint16_t r[4] = {};
    std::uint8_t b[3] = {};
    ASSERT_EQ(modbus_read_registers(ctx, 0, 4, r), 4) << modbus_strerror(errno);
    EXPECT_EQ((std::vector<std::uint16_t>(r, r + 4)), (std::vector<std::uint16_t>{230, 50, 1234, 7}));
    ASSERT_EQ(modbus_read_input_registers(ctx, 10, 2, r), 2) << modbus_strerror(errno);
    EXPECT_EQ(r[0], 65535);
    EXPECT_EQ(r[1], 1);
    ASSERT_EQ(modbus_read_bits(ctx, 0, 3, b), 3) << modbus_strerror(errno);
    EXPECT_EQ((std::vector<std::uint8_t>(b, b + 3)), (std::vector<std::uint8_t>{1, 0, 1}));
    ASSERT_EQ(modbus_read_input_bits(ctx, 5, 2, b), 2) << modbus_strerror(errno);
    EXPECT_EQ(b[0], 1);
    EXPECT_EQ(b[1], 0);

    // Writes, each read back.
    EXPECT_EQ(modbus_write_register(ctx, 1, 99), 1) << modbus_strerror(errno);
    EXPECT_EQ(modbus_write_bit(ctx, 1, 1), 1) << modbus_strerror(errno);
    const std::uint16_t two[] = {0xBEEF, 0};
    EXPECT_EQ(modbus_write_registers(ctx, 2, 2, two), 2) << modbus_strerror(errno);
    const std::uint8_t off[] = {0, 0};
    EXPECT_EQ(modbus_write_bits(ctx, 2, 1, off), 1) << modbus_strerror(errno);
    ASSERT_EQ(modbus_read_registers(ctx, 0, 4, r), 4) << modbus_strerror(errno);
    EXPECT_EQ((std::vector<std::uint16_t>(r, r + 4)), (std::vector<std::uint16_t>{230, 99, 0xBEEF, 0}));
    ASSERT_EQ(modbus_read_bits(ctx, 0, 3, b), 3) << modbus_strerror(errno);
    EXPECT_EQ((std::vector<std::uint8_t>(b, b + 3)), (std::vector<std::uint8_t>{1, 1, 0}));

    // A broadcast write gets no answer (libmodbus would wait for one, so it
    // goes raw); the slave took it all the same.
    const std::uint8_t broadcast[] = {MODBUS_BROADCAST_ADDRESS, 6, 0, 3, 0x02, 0x2B};
    EXPECT_GT(modbus_send_raw_request(ctx, broadcast, sizeof broadcast), 0) << modbus_strerror(errno);
    std::this_thread::sleep_for(std::chrono::milliseconds(60));  // the slave's frame gap
    ASSERT_EQ(modbus_read_registers(ctx, 3, 1, r), 1) << modbus_strerror(errno);
    EXPECT_EQ(r[0], 555);

    // Requests libmodbus will not make, sent raw; their answers are not
    // checked by libmodbus, so they are read here: function 8 (diagnostics)
    // is not this slave's, and a coil is set by FF00 or 0000 only.
    const std::vector<std::uint8_t> raw[][2] = {
        {{7, 8, 0, 0, 0x12, 0x34}, {7, 0x88, 1}},
        {{7, 5, 0, 1, 0x12, 0x34}, {7, 0x85, 3}},
    };
    for (const auto& [request, answer] : raw) {
      std::uint8_t rsp[MODBUS_RTU_MAX_ADU_LENGTH] = {};
      ASSERT_GT(modbus_send_raw_request(ctx, request.data(), static_cast<int>(request.size())), 0) << modbus_strerror(errno);
      EXPECT_EQ(modbus_receive_confirmation(ctx, rsp), 5) << modbus_strerror(errno);
      EXPECT_EQ((std::vector<std::uint8_t>(rsp, rsp + 3)), answer);
    }

    // Exceptions, as libmodbus names them.
    struct Refused {
      std::function<int()> request;
      int error;
    };
    const Refused refused[] = {
        {[&] { return modbus_read_registers(ctx, 3, 2, r); }, EMBXILADD},
        {[&] { return modbus_write_register(ctx, 40, 1); }, EMBXILADD},
        {[&] { return modbus_read_input_bits(ctx, 0, 1, b); }, EMBXILADD},
    };
    for (const Refused& c : refused) {
      errno = 0;
      EXPECT_EQ(c.request(), -1);
      EXPECT_EQ(errno, c.error) << modbus_strerror(errno);
    }
  });
}

// Faults as a master sees them: a silent slave is a time-out, a spoilt CRC a
// CRC error; the requests between are answered as usual.
TEST(ModbusSlaveUnderLibmodbus, FaultsAreTimeOutsAndCrcErrors) {
  struct Case {
    const char* faults;
    int error;
  };
  const Case cases[] = {{"{silent-every: 2}", ETIMEDOUT}, {"{bad-crc-every: 2}", EMBBADCRC}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.faults);
    PtySlave slave((std::string(METER) + "faults: " + c.faults + "\n").c_str());
    slave.with_master(7, 300, [&](modbus_t* ctx) {
      std::uint16_t r[4] = {};
      std::vector<int> outcomes;
      for (int i = 0; i < 4; ++i) {
        errno = 0;
        outcomes.push_back(modbus_read_registers(ctx, 0, 4, r) == 4 ? 0 : errno);
        // Past the slave's frame gap, so a late or spoilt answer is not
        // taken as the start of the next.
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        modbus_flush(ctx);
      }
      EXPECT_EQ(outcomes, (std::vector<int>{0, c.error, 0, c.error}));
    });
  }
}

}  // namespace
}  // namespace corvane
