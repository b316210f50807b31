/*
 * Makes and checks password hashes kept as one line of text with '$' between the fields. parse is
 * the one reader of such a line: isPasswordHash only asks whether it succeeds, while
 * verifyPassword takes the salt and iteration count from it, derives the hash again and compares.
 * The derivations of verifyPassword pass through one gate shared by the whole process, entered and
 * left by a HashTurn; makePasswordHash derives without a turn.
 */
#include "host/common/password_hash.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <atomic>
#include <charconv>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <vector>

namespace razud::host {

namespace {

constexpr std::string_view kScheme = "pbkdf2-sha256";
constexpr size_t kSaltBytes = 16;
constexpr size_t kHashBytes = 32;
// Also keeps the count inside int, to which derive casts it.
constexpr unsigned kMaxIterations = 100000000;

std::string toHex(const unsigned char* p, size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(n * 2);
  for (size_t i = 0; i < n; ++i) {
    out += digits[p[i] >> 4];
    out += digits[p[i] & 15];
  }
  return out;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Empty text, an odd length or a character that is no hex digit gives nothing. For example "0aFf"
// becomes the bytes 10 and 255.
std::optional<std::vector<unsigned char>> fromHex(std::string_view text) {
  if (text.empty() || text.size() % 2 != 0) return std::nullopt;
  std::vector<unsigned char> out(text.size() / 2);
  for (size_t i = 0; i < out.size(); ++i) {
    int hi = hexDigit(text[2 * i]);
    int lo = hexDigit(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out[i] = static_cast<unsigned char>(hi * 16 + lo);
  }
  return out;
}

struct ParsedHash {
  unsigned iterations = 0;
  std::vector<unsigned char> salt;
  std::vector<unsigned char> hash;
};

// Splits at the first three '$'. A fourth one would stay in the hash field, where fromHex refuses
// it.
std::optional<ParsedHash> parse(std::string_view line) {
  size_t a = line.find('$');
  if (a == std::string_view::npos || line.substr(0, a) != kScheme) return std::nullopt;
  size_t b = line.find('$', a + 1);
  if (b == std::string_view::npos) return std::nullopt;
  size_t c = line.find('$', b + 1);
  if (c == std::string_view::npos) return std::nullopt;
  ParsedHash parsed;
  std::string_view iter = line.substr(a + 1, b - a - 1);
  auto [end, ec] = std::from_chars(iter.data(), iter.data() + iter.size(), parsed.iterations);
  // from_chars stops quietly at the first character that is no digit, so the end is compared too:
  // "200000x" is refused. A number too large for unsigned sets ec.
  if (ec != std::errc() || end != iter.data() + iter.size()) return std::nullopt;
  if (parsed.iterations < kMinPasswordIterations || parsed.iterations > kMaxIterations) {
    return std::nullopt;
  }
  auto salt = fromHex(line.substr(b + 1, c - b - 1));
  auto hash = fromHex(line.substr(c + 1));
  // The hash length must match exactly, because verifyPassword compares kHashBytes bytes without
  // looking at the vector's size. The salt may differ in length from the 16 bytes made here.
  if (!salt || !hash || salt->size() < 8 || hash->size() != kHashBytes) return std::nullopt;
  parsed.salt = std::move(*salt);
  parsed.hash = std::move(*hash);
  return parsed;
}

bool derive(std::string_view password, const unsigned char* salt, size_t saltLength,
            unsigned iterations, unsigned char out[kHashBytes]) {
  return PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt,
                           static_cast<int>(saltLength), static_cast<int>(iterations),
                           EVP_sha256(), static_cast<int>(kHashBytes), out) == 1;
}

}  // namespace

std::string makePasswordHash(std::string_view password, unsigned iterations) {
  // A lower count is raised, not refused, since parse would reject the finished line.
  if (iterations < kMinPasswordIterations) iterations = kMinPasswordIterations;
  unsigned char salt[kSaltBytes];
  unsigned char hash[kHashBytes];
  if (RAND_bytes(salt, sizeof salt) != 1) return {};
  if (!derive(password, salt, sizeof salt, iterations, hash)) return {};
  std::string line(kScheme);
  line += '$';
  line += std::to_string(iterations);
  line += '$';
  line += toHex(salt, sizeof salt);
  line += '$';
  line += toHex(hash, sizeof hash);
  OPENSSL_cleanse(hash, sizeof hash);
  return line;
}

bool isPasswordHash(std::string_view hashLine) { return parse(hashLine).has_value(); }

namespace {
// A counting gate whose limit can change while hashes run. After the limit is lowered, running may
// stay above it until enough turns have ended.
struct HashGate {
  std::mutex mutex;
  std::condition_variable freed;
  int limit = 2;     // guarded by mutex
  int running = 0;   // guarded by mutex
  std::atomic<unsigned long> computed{0};
};
HashGate& hashGate() {
  static HashGate gate;
  return gate;
}
class HashTurn {
 public:
  HashTurn() : gate_(hashGate()) {
    std::unique_lock<std::mutex> lock(gate_.mutex);
    gate_.freed.wait(lock, [this] { return gate_.running < gate_.limit; });
    ++gate_.running;
  }
  ~HashTurn() {
    {
      std::lock_guard<std::mutex> lock(gate_.mutex);
      --gate_.running;
    }
    // One turn frees one place, so waking one waiter is enough.
    gate_.freed.notify_one();
    gate_.computed.fetch_add(1);
  }
  HashTurn(const HashTurn&) = delete;
  HashTurn& operator=(const HashTurn&) = delete;

 private:
  HashGate& gate_;
};
}  // namespace

void setConcurrentHashes(int n) {
  HashGate& gate = hashGate();
  {
    std::lock_guard<std::mutex> lock(gate.mutex);
    // A limit below 1 would leave every check waiting for ever. All waiters are woken afterwards,
    // as a higher limit may free several places at once.
    gate.limit = n < 1 ? 1 : n;
  }
  gate.freed.notify_all();
}

unsigned long passwordChecksComputed() { return hashGate().computed.load(); }

bool verifyPassword(std::string_view password, std::string_view hashLine) {
  auto parsed = parse(hashLine);
  if (!parsed) return false;
  // Taken after parsing, so a malformed line never waits. The turn lasts until the function
  // returns, on the failure path too.
  HashTurn turn;
  unsigned char hash[kHashBytes];
  if (!derive(password, parsed->salt.data(), parsed->salt.size(), parsed->iterations, hash)) {
    return false;
  }
  // Takes the same time wherever the first difference lies, unlike memcmp.
  bool same = CRYPTO_memcmp(hash, parsed->hash.data(), kHashBytes) == 0;
  OPENSSL_cleanse(hash, sizeof hash);
  return same;
}

}  // namespace razud::host
