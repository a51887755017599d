// Encrypted databases as scripts use them: open and attach with a 16-byte
// key, a wrong key, a key for a plain file, re-encryption. Python's reader
// written from the page format decrypts what the runtime wrote, and the
// sqlite3 tool then reads its schema, values, version and encoding.
#include "storage/sql/SqlScriptFixture.h"
#include "storage/sql/crypt/CryptVfs.h"
#include "storage/sql/crypt/internal/CryptTesting.h"
#include "vm/builtins/bytearray/ByteArrayClass.h"
#include "vm/builtins/bytearray/ByteArrayCore.h"

namespace qz {
namespace {

using test::sqlShell;
using test::SqlScriptTest;
namespace crypt = storage::sql::crypt;

class SqlEncryptedDatabaseTest : public SqlScriptTest {
 protected:
  ScriptValue key(char fill) {
    ByteArrayObject* b = ByteArrayClass::newByteArray(top);
    b->core().setLength(16);
    for (uint32_t i = 0; i < 16; ++i) b->core().contents()[i] = uint8_t(fill + i);
    return objectToValue(b);
  }
  static std::string hex(char fill) {
    std::string out;
    char digits[3];
    for (int i = 0; i < 16; ++i) {
      std::snprintf(digits, sizeof digits, "%02x", unsigned(uint8_t(fill + i)));
      out += digits;
    }
    return out;
  }
  std::string decrypted(const std::string& path, char fill) {
    const std::string plain = path + ".plain";
    std::remove(plain.c_str());
    std::string out = sqlShell(std::string(QZ_DEBIAN_PYTHON) + " " + QZ_SQL_TESTS_DIR + "/decrypt_database.py '" +
                               path + "' '" + plain + "' " + hex(fill) + " 2>&1; echo $?");
    return out == "0" ? plain : "failed: " + out;
  }
  void open(ScriptValue conn, const std::string& path, ScriptValue k) {
    call(conn, "open", {file(path), s("create"), kFalseValue, intToValue(1024), k});
  }
};

TEST_F(SqlEncryptedDatabaseTest, WhatTheRuntimeEncryptsPythonDecryptsAndTheToolReads) {
  inApplication([&] {
    const std::string path = root_ + "/secret.db";
    ScriptValue conn = connection();
    open(conn, path, key('a'));
    run(conn, "create table notes (body text, at date)");
    run(conn, "insert into notes values ('kept', '2020-01-02 03:04:05')");
    call(conn, "close");
    EXPECT_NE(sqlShell("sqlite3 '" + path + "' 'select * from notes' 2>&1").find("not a database"), std::string::npos);
    const std::string plain = decrypted(path, 'a');
    ASSERT_EQ(plain.rfind("failed", 0), std::string::npos) << plain;
    EXPECT_EQ(sqlShell("sqlite3 '" + plain + "' 'pragma user_version; pragma encoding; select body, at from notes'"),
              "5100103\nUTF-16le\nkept|2020-01-02 03:04:05");

    // A wrong key fails at the schema read; the right one reads the rows.
    ScriptValue wrong = connection();
    EXPECT_EQ(sqlError([&] { open(wrong, path, key('z')); }), "3138 open -1 file is not a database");
    EXPECT_EQ(get(wrong, "connected"), kFalseValue);
    ScriptValue right = connection();
    open(right, path, key('a'));
    EXPECT_EQ(text(get(valueObject(run(right, "select body from notes"))->getByIndex(0), "body")), "kept");

    // A new key keeps the data; python then needs the new key.
    call(right, "reencrypt", {key('n')});
    call(right, "close");
    EXPECT_EQ(decrypted(path, 'a').rfind("failed", 0), 0u) << "the old key no longer authenticates";
    EXPECT_EQ(sqlShell("sqlite3 '" + decrypted(path, 'n') + "' 'select body from notes'"), "kept");
  });
}

TEST_F(SqlEncryptedDatabaseTest, KeysMeetOnlyEncryptedFilesAndAttachedOnesKeepTheirOwn) {
  inApplication([&] {
    const std::string plainPath = root_ + "/plain.db";
    sqlShell("sqlite3 '" + plainPath + "' 'create table t (a)'");
    ScriptValue conn = connection();
    EXPECT_EQ(sqlError([&] { open(conn, plainPath, key('a')); }),
              "3125 open 1011 An encryption key cannot be specified when the database is not encrypted.");
    call(conn, "open", {file(plainPath)});
    EXPECT_EQ(sqlError([&] { call(conn, "reencrypt", {key('b')}); }), "3143 reencrypt -1 ");
    EXPECT_EQ(sqlError([&] { call(conn, "reencrypt", {kNullValue}); }), "2007");
    // An encrypted file attached under its own key; the key is never SQL text.
    const std::string other = root_ + "/other.db";
    call(conn, "attach", {s("o"), file(other), kNullValue, key('c')});
    run(conn, "create table o.k (v)");
    run(conn, "insert into o.k values (42)");
    call(conn, "detach", {s("o")});
    call(conn, "close");
    const std::string plain = decrypted(other, 'c');
    ASSERT_EQ(plain.rfind("failed", 0), std::string::npos) << plain;
    EXPECT_EQ(sqlShell("sqlite3 '" + plain + "' 'pragma user_version; select v from k'"), "5100103\n42");
  });
}

// A key another isolate shares could change while it is read: open, attach and re-encrypt all refuse one, and
// nothing is registered, attached or re-encrypted. A detach lets go of the attached file's key at once.
TEST_F(SqlEncryptedDatabaseTest, EveryCallThatTakesAKeyRefusesASharedOneAndADetachDropsItsKey) {
  inApplication([&] {
    const std::string path = root_ + "/secret.db", other = root_ + "/other.db";
    {
      ScriptValue made = connection();
      open(made, path, key('a'));
      run(made, "create table notes (body text)");
      run(made, "insert into notes values ('kept')");
      call(made, "close");
      open(made, other, key('c'));
      call(made, "close");
    }
    auto shared = [&](char fill) {
      ScriptValue k = key(fill);
      set(k, "shareable", kTrueValue);
      return k;
    };
    ScriptValue conn = connection();
    EXPECT_EQ(sqlError([&] { open(conn, path, shared('a')); }), "3735") << "open";
    EXPECT_EQ(get(conn, "connected"), kFalseValue);
    open(conn, path, key('a'));
    EXPECT_EQ(crypt::databaseKeyUsesForTesting(path), 1);
    EXPECT_EQ(sqlError([&] { call(conn, "reencrypt", {shared('n')}); }), "3735") << "reencrypt";
    EXPECT_EQ(sqlError([&] { call(conn, "attach", {s("o"), file(other), kNullValue, shared('c')}); }), "3735")
        << "attach";
    EXPECT_FALSE(crypt::hasDatabaseKey(other)) << "nothing registered for the attach";
    EXPECT_EQ(crypt::databaseKeyUsesForTesting(path), 1) << "the open's use alone";
    call(conn, "attach", {s("o"), file(other), kNullValue, key('c')});
    EXPECT_EQ(crypt::databaseKeyUsesForTesting(other), 1);
    call(conn, "detach", {s("o")});
    EXPECT_EQ(crypt::databaseKeyUsesForTesting(other), 0) << "the detach let go of its key";
    EXPECT_FALSE(crypt::hasDatabaseKey(other));
    call(conn, "close");
    EXPECT_FALSE(crypt::hasDatabaseKey(path));
    // The file is still under its first key.
    EXPECT_EQ(sqlShell("sqlite3 '" + decrypted(path, 'a') + "' 'select body from notes'"), "kept");
  });
}

}  // namespace
}  // namespace qz
