/*
 * Checks how settings text becomes a HostConfig. applyHostSettings parses the text into the
 * structure and returns an empty string or an error naming what it refused. finishHostConfig runs
 * after it, fills in values left unset and refuses settings that do not fit together.
 * checkStoreSettings then judges the choice of database and produces a log text with the password
 * masked. No server is started, so each test works on HostConfig objects of its own.
 */
#include <gtest/gtest.h>

#include "host/server/config_loader.h"
#include "host/common/password_hash.h"
#include "host/host_tools.h"
#include "host/store/pg_engine.h"

namespace razud::host {
namespace {

TEST(HostConfigTest, EmptyProfileKeepsDefaultsAndFinishFillsDirectories) {
  HostConfig config;
  config.dataDir = "/srv/data";
  // An empty profile is valid: it gives no error, and the dataDir set beforehand stays as the base
  // for the directories derived next.
  EXPECT_EQ(applyHostSettings("", config), "");
  EXPECT_EQ(finishHostConfig(config), "");
  EXPECT_EQ(config.address, "127.0.0.1");
  EXPECT_EQ(config.port, 7000);
  EXPECT_EQ(config.movePort, 0);
  EXPECT_EQ(config.version, 30312);
  EXPECT_EQ(config.hostType, 1);
  EXPECT_FALSE(config.requireLogon);
  EXPECT_FALSE(config.scramble);
  EXPECT_EQ(config.filesDir, "/srv/data/files");  // apart from the database files
  // With no LogDir given, logs go in dataDir itself, while filesDir gets a subdirectory of its
  // own.
  EXPECT_EQ(config.logDir, "/srv/data");
}

TEST(HostConfigTest, ReadsEverySection) {
  // The lowest iteration count that is still accepted, which also keeps the hashing short.
  std::string hash = makePasswordHash("pw", kMinPasswordIterations);
  // The numbers and switches differ from the defaults (version 30320 against 30312, host type 0
  // against 1), so a key that was skipped would show. The text also mixes spaces around the equals
  // sign with none, and spells switches as yes, 1 and on.
  std::string text =
      "[Server]\n"
      "Address = 0.0.0.0\nPort=7100\nMovePort=7101\nMaxConnections=4\nVersion=30320\n"
      "HostType=0\nRequireLogon=yes\nScramble=1\nShowMessage53=on\nLockTimeoutMs=250\n"
      "LockoutSeconds=60\nDataDir=/d\nFilesDir=/f\nLogDir=/l\n"
      "[Users]\nsmith=" + hash + "\n"
      "[UserExits]\nhello=Hello {USER}\n";
  HostConfig config;
  ASSERT_EQ(applyHostSettings(text, config), "");
  EXPECT_EQ(config.address, "0.0.0.0");
  EXPECT_EQ(config.port, 7100);
  EXPECT_TRUE(config.scramble);
  EXPECT_EQ(config.movePort, 7101);
  EXPECT_EQ(config.maxConnections, 4);
  EXPECT_EQ(config.version, 30320);
  EXPECT_EQ(config.hostType, 0);
  EXPECT_TRUE(config.requireLogon);
  EXPECT_TRUE(config.scramble);
  EXPECT_TRUE(config.showMessage53);
  EXPECT_EQ(config.lockTimeoutMs, 250u);
  EXPECT_EQ(config.lockoutSeconds, 60u);
  EXPECT_EQ(config.dataDir, "/d");
  EXPECT_EQ(config.filesDir, "/f");
  EXPECT_EQ(config.logDir, "/l");
  // User names are stored in upper case, so smith is found as SMITH. The count is asserted first
  // because operator[] would insert an empty entry for a missing name.
  ASSERT_EQ(config.users.count("SMITH"), 1u);
  EXPECT_EQ(config.users["SMITH"], hash);
  EXPECT_EQ(config.userExits["HELLO"], "Hello {USER}");
}

TEST(HostConfigTest, BadValuesAreReported) {
  struct Case {
    const char* text;
    const char* mentions;
  } cases[] = {
      {"[Server]\nPort=70000\n", "Port"},
      {"[Server]\nPort=abc\n", "Port"},
      {"[Server]\nMaxConnections=0\n", "MaxConnections"},
      {"[Server]\nRequireLogon=maybe\n", "RequireLogon"},
      {"[Server]\nStore=oracle\n", "Store"},
      {"[Server]\nPgPoolConnections=0\n", "PgPoolConnections"},
      // A clear-text password is no hash line.
      {"[Users]\nSMITH=secret\n", "SMITH"},
      // Too few iterations.
      {"[Users]\nSMITH=pbkdf2-sha256$1000$00112233445566778899aabbccddeeff$"
       "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff\n",
       "SMITH"},
  };
  // Each text gets a fresh config, so no error or user carries over from the case before. A
  // refused [Users] line must also leave no entry behind.
  for (const Case& c : cases) {
    HostConfig config;
    std::string error = applyHostSettings(c.text, config);
    EXPECT_NE(error.find(c.mentions), std::string::npos) << c.text << " -> " << error;
    EXPECT_TRUE(config.users.empty()) << c.text;
  }
}

// The limits against idle, slow, greedy and guessing clients.
TEST(HostConfigTest, ReadsTheLimitsOfSessionsLocksAndGuesses) {
  std::string text =
      "[Server]\nMaxConnections=40\nReservedConnections=5\nRequestTimeoutMs=2500\n"
      "IdleSeconds=0\nNewSessionIdleSeconds=7\nTransactionHoldMs=900\nMaxLocksPerSession=50\n"
      "MaxLocks=500\nFreeGuesses=2\nGuessDelayMs=40\nConcurrentHashes=3\n";
  HostConfig config;
  ASSERT_EQ(applyHostSettings(text, config), "");
  EXPECT_EQ(config.reservedConnections, 5);
  EXPECT_EQ(config.requestTimeoutMs, 2500u);
  // Zero is an accepted value here, not an error or a missing setting.
  EXPECT_EQ(config.idleSeconds, 0u);
  EXPECT_EQ(config.newSessionIdleSeconds, 7u);
  EXPECT_EQ(config.transactionHoldMs, 900u);
  EXPECT_EQ(config.maxLocksPerSession, 50u);
  EXPECT_EQ(config.maxLocks, 500u);
  EXPECT_EQ(config.freeGuesses, 2u);
  EXPECT_EQ(config.guessDelayMs, 40u);
  EXPECT_EQ(config.concurrentHashes, 3);
  EXPECT_EQ(finishHostConfig(config), "");

  // Nothing was applied to this one, so the reserve comes from finishHostConfig alone.
  HostConfig defaults;
  ASSERT_EQ(finishHostConfig(defaults), "");
  EXPECT_EQ(defaults.reservedConnections, 8);  // a quarter of 32
  // Each line is valid by itself, so parsing succeeds. Only finishHostConfig compares the two and
  // refuses a reserve of 4 out of 4, where 5 out of 40 passed above.
  HostConfig tooMany;
  ASSERT_EQ(applyHostSettings("[Server]\nMaxConnections=4\nReservedConnections=4\n", tooMany), "");
  EXPECT_NE(finishHostConfig(tooMany).find("ReservedConnections"), std::string::npos);
  // A value out of its own range is refused earlier, while the text is parsed.
  HostConfig bad;
  EXPECT_NE(applyHostSettings("[Server]\nRequestTimeoutMs=5\n", bad).find("RequestTimeoutMs"),
            std::string::npos);
}

TEST(HostConfigTest, MovePortEqualToPortIsRefused) {
  HostConfig config;
  // Set directly, without any text, so the refusal can only come from finishHostConfig. The
  // default movePort of 0 passes that same check.
  config.movePort = config.port;
  EXPECT_NE(finishHostConfig(config), "");
}

TEST(HostConfigTest, TlsIsOffByDefaultAndNeedsCertificateAndKey) {
  HostConfig plain;
  ASSERT_EQ(applyHostSettings("", plain), "");
  EXPECT_FALSE(plain.tls);
  HostConfig config;
  ASSERT_EQ(applyHostSettings("[Server]\nTls=1\nTlsCertificate=/etc/host.pem\nTlsKey=/etc/host.key\n", config), "");
  EXPECT_TRUE(config.tls);
  EXPECT_EQ(config.tlsCertificate, "/etc/host.pem");
  EXPECT_EQ(config.tlsKey, "/etc/host.key");
  EXPECT_EQ(finishHostConfig(config), "");
  // A missing key is reported only by finishHostConfig, since while parsing it could still follow
  // on a later line. A bad switch value, as in the next case, fails at once, and its error quotes
  // section, key and value.
  HostConfig keyless;
  ASSERT_EQ(applyHostSettings("[Server]\nTls=yes\nTlsCertificate=/etc/host.pem\n", keyless), "");
  EXPECT_NE(finishHostConfig(keyless).find("TlsKey"), std::string::npos);
  HostConfig bad;
  EXPECT_NE(applyHostSettings("[Server]\nTls=maybe\n", bad).find("[Server] Tls=maybe"), std::string::npos);
}

// A file that cannot be found gives an error text instead of a silent start on the defaults.
TEST(HostConfigTest, MissingFileIsAnError) {
  HostConfig config;
  EXPECT_NE(loadHostConfigFile("/nonexistent/razud-host.ini", config), "");
}

}  // namespace
}  // namespace razud::host

namespace razud::host {
namespace {

TEST(HostConfigTest, UnknownServerKeysAreWarnedAboutWithTheirLine) {
  HostConfig config;
  // The list is an optional last argument. Unknown keys go there and do not make the call fail, so
  // the result is still an empty string.
  std::vector<std::string> warnings;
  const char* text =
      "[Server]\n"
      "port=7100\n"       // known, whatever its case
      "Prt=7001\n"        // line 3: a typo
      "  Scramble = 1\n"  // known
      "; Comment=1\n"
      "Scrambel=1\n"      // line 6
      "[UserExits]\n"
      "ANYTHING=x\n";     // exits have names of the user's own
  EXPECT_EQ(applyHostSettings(text, config, &warnings), "");
  EXPECT_EQ(config.port, 7100);
  EXPECT_TRUE(config.scramble);
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_EQ(warnings[0], "line 3: unknown key Prt in [Server] (ignored)");
  // Lines are counted from 1 with the section header and the comment line included, which makes
  // this one the sixth.
  EXPECT_EQ(warnings[1], "line 6: unknown key Scrambel in [Server] (ignored)");
}

// The store setting, and a connection string that never reaches a log with its password.
TEST(HostConfigTest, PostgreSQLStoreSettingsAndTheirMaskedConnectionString) {
  HostConfig config;
  // The connection string holds equals signs of its own, so only the first one on the line
  // separates key from value.
  ASSERT_EQ(applyHostSettings("[Server]\nStore=PostgreSQL\nPgConnInfo=host=db1 dbname=razud "
                              "user=razud password=s3cret\nPgPoolConnections=8\n",
                              config),
            "");
  EXPECT_EQ(config.store, HostConfig::StoreKind::kPostgres);
  EXPECT_EQ(config.pgPoolConnections, 8);
  std::string log;
  std::string error = checkStoreSettings(config, &log);
  // A build without PostgreSQL still parses these settings but refuses them here. The checks below
  // need the real store, so the test ends early.
  if (!store::postgresAvailable()) {
    EXPECT_NE(error.find("without the PostgreSQL store"), std::string::npos) << error;
    return;
  }
  ASSERT_EQ(error, "");
  EXPECT_EQ(log.find("s3cret"), std::string::npos) << log;
  EXPECT_NE(log.find("password=********"), std::string::npos) << log;
  EXPECT_NE(log.find("host=db1"), std::string::npos) << log;
  EXPECT_TRUE(store::connInfoHasPassword(config.pgConnInfo));
  EXPECT_FALSE(store::connInfoHasPassword("host=db1 dbname=razud"));
  // An unclosed quote makes the string unparsable. The rfind from position 0 requires the error to
  // begin with the setting's name.
  config.pgConnInfo = "host='unterminated";
  EXPECT_EQ(checkStoreSettings(config, &log).rfind("[Server] PgConnInfo", 0), 0u);
  // The default store is SQLite, which passes with no connection string at all.
  HostConfig plain;
  EXPECT_EQ(checkStoreSettings(plain, &log), "");
  EXPECT_EQ(plain.store, HostConfig::StoreKind::kSqlite);
}

}  // namespace
}  // namespace razud::host
