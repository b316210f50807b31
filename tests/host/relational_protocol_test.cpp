// The relational layer of razud-host over loopback: connections and cursors, selects and
// fetches, the query language's refusals, values that try to change a statement, changes,
// exports, the catalogue and the per-session bounds.
#include <fstream>
#include <sstream>

#include "relational_test_support.h"

namespace razud::host::store::testing {
namespace {

std::string str(const Bytes& b) { return std::string(b.begin(), b.end()); }

std::string cut(const std::string& s, size_t at, size_t n) { return s.substr(at, n); }

std::string readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

RAZUD_STORE_SUITE(RelationalTest);

TEST_P(RelationalTest, ConnectSelectWithAConditionAndFetchRows) {
  auto qe = reader();
  EXPECT_NE(qe->baseId, 0u);
  QeReply sel = qe->select("CUSTOMERS", "CUSTNO, NAME", "CITY = 'OSLO' AND NOT NAME LIKE 'EVA%'");
  ASSERT_EQ(sel.status(), 0);
  EXPECT_EQ(sel.count(), 2u);
  EXPECT_EQ(sel.rowLength(), 28u);
  QeReply rows = qe->fetch(10);
  ASSERT_EQ(rows.status(), 0);
  ASSERT_EQ(rows.count(), 2u);
  EXPECT_EQ(rows.dataLength(), 56u);
  EXPECT_EQ(rows.data(), std::string("C1      ANNA SMITH          ") + "C3      CARL SMITH          ");
  EXPECT_EQ(qe->fetch(1).status(), 100);  // no more rows
  QeReply again = qe->fetch(1, "FIRST");
  EXPECT_EQ(again.count(), 1u);
  EXPECT_EQ(cut(again.data(), 0, 2), "C1");
  EXPECT_EQ(cut(qe->fetch(1, "ABSOLUTE=2").data(), 0, 2), "C3");

  // Numbers are converted to the item's type; $RECNO is the record number, 4 bytes.
  sel = qe->select("ORDERS", "ORDERNO, $RECNO", "QTY >= 5 OR (PRICE < 100 AND ODATE > 20260106)");
  ASSERT_EQ(sel.status(), 0);
  QeReply orders = qe->fetch(10);
  ASSERT_EQ(orders.count(), 3u);  // orders 1, 3, 5 by quantity; 3 and 5 again by price
  std::string d = orders.data();
  EXPECT_EQ(loadBe32(reinterpret_cast<const uint8_t*>(d.data())), 1u);
  EXPECT_EQ(loadLe32(reinterpret_cast<const uint8_t*>(d.data() + 4)), 1u);

  // Two tables linked by a path are joined on it; ambiguous columns need their table.
  sel = qe->select("ORDERS, CUSTOMERS", "ORDERNO, CUSTOMERS.NAME", "CITY = 'TROMSO'");
  ASSERT_EQ(sel.status(), 0);
  EXPECT_EQ(sel.count(), 2u);
  EXPECT_EQ(cut(qe->fetch(1).data(), 4, 11), "DORA NILSEN");
  EXPECT_EQ(qe->call(4030, qeRaw({qe->connection}, "")).status(), 0);
}

// Values that would change a statement if they were pasted into it stay values.
TEST_P(RelationalTest, ValuesHoldingQuotesSemicolonsAndCommentsStayValues) {
  auto qe = changer();
  const std::string tricky[] = {"O'BRIEN", "A;B", "X -- Y", "' OR 1=1", "'; DELETE FROM", "%"};
  int n = 0;
  for (const std::string& name : tricky) {
    Bytes rec = customer("T" + std::to_string(++n), name, "KIEL");
    ASSERT_EQ(qe->insert(rec, "", "CUSTOMERS", "@").status(), 0) << name;
  }
  n = 0;
  for (const std::string& name : tricky) {
    std::string quoted;
    for (char c : name) quoted += c == '\'' ? std::string("''") : std::string(1, c);
    QeReply sel = qe->select("CUSTOMERS", "CUSTNO", "NAME = '" + quoted + "'");
    ASSERT_EQ(sel.status(), 0) << name;
    EXPECT_EQ(sel.count(), 1u) << name;
    EXPECT_EQ(qe->fetch(5).data(), str(padded("T" + std::to_string(++n), 8))) << name;
  }
  // The classic attempt matches no row at all, and the statement call runs one statement only.
  QeReply sel = qe->select("CUSTOMERS", "CUSTNO", "NAME = 'x'' OR ''1''=''1'");
  EXPECT_EQ(sel.status(), 0);
  EXPECT_EQ(sel.count(), 0u);
  QeReply twice = qe->command("DELETE FROM CUSTOMERS WHERE CUSTNO = 'T1'; DELETE FROM CUSTOMERS");
  EXPECT_EQ(twice.status(), 200);
  QeReply all = qe->command("SELECT CUSTNO FROM CUSTOMERS WHERE NAME = 'A;B' OR NAME = 'X -- Y'");
  ASSERT_EQ(all.status(), 0);
  EXPECT_EQ(all.data(), "CUSTNO\nT2\nT3\n");
  EXPECT_EQ(qe->select("CUSTOMERS", "CUSTNO", "").count(), 11u);  // nothing was deleted
}

struct Malformed {
  const char* tables;
  const char* columns;
  const char* condition;
  int32_t status;
  uint32_t position;
  const char* text;  // part of the error text
};

TEST_P(RelationalTest, MalformedStatementsAreRefusedWithCodeAndPosition) {
  std::string deep = std::string(30000, '(') + "CITY = 'OSLO'" + std::string(30000, ')');
  const Malformed cases[] = {
      {"CUSTOMERS", "*", "(CITY = 'OSLO' OR CITY = 'BERGEN'", 200, 1, "not closed"},
      {"CUSTOMERS", "*", "CITY = 'OSLO')", 200, 14, "unexpected text"},
      {"CUSTOMERS", "*", "CITY = ", 200, 8, "expected a value"},
      {"CUSTOMERS", "*", "CITY = 'OSLO", 200, 8, "closing quote"},
      {"CUSTOMERS", "*", "CITY == 'OSLO'", 200, 7, "expected a value"},
      {"CUSTOMERS", "*", "COLOUR = 'RED'", 211, 1, "COLOUR"},
      {"CUSTOMERS", "*", "CITY = 'OSLO' AND QTY = 3", 211, 19, "QTY"},
      {"CUSTOMERS", "NAME, SHOE", "", 211, 7, "SHOE"},
      {"CUSTOMERS", "NAME, SHOE", "CITY = 'OSLO'", 211, 7, "columns"},
      {"ORDERS", "*", "QTY = 'many'", 212, 7, "QTY"},
      {"ORDERS", "*", "QTY = 70000", 212, 7, "QTY"},
      {"CUSTOMERS", "*", "CUSTNO = 'C0000000001'", 212, 10, "CUSTNO"},
      {"CUSTOMERS", "*", "$RECNO = 'one'", 212, 10, "$RECNO"},
      {"SHIPS", "*", "", 210, 1, "SHIPS"},
      {"CUSTOMERS, SMALL", "*", "", 214, 12, "no path"},
      {"ORDERS, CUSTOMERS, DATES", "*", "", 214, 20, "two tables"},
      {"ORDERS, CUSTOMERS", "*", "PRICE = 3", 0, 0, ""},
      {"ORDERS, CUSTOMERS", "*", "NAME = 'X' AND CUSTNO = 'C1'", 0, 0, ""},
      {"CUSTOMERS", "*", deep.c_str(), 201, 65, "levels"},
  };
  auto qe = reader();
  for (const Malformed& m : cases) {
    QeReply r = qe->select(m.tables, m.columns, m.condition);
    EXPECT_EQ(r.status(), m.status) << m.condition;
    if (m.status == 0) continue;
    EXPECT_EQ(r.position(), m.position) << m.condition;
    QeReply text = qe->errorText(r);
    ASSERT_EQ(text.status(), 0);
    std::string t = text.data();
    EXPECT_NE(t.find("position " + std::to_string(m.position)), std::string::npos) << t;
    EXPECT_NE(t.find(m.text), std::string::npos) << t;
  }
  // The session and the host keep serving.
  EXPECT_EQ(qe->select("CUSTOMERS", "*", "CITY = 'OSLO'").count(), 3u);
  auto other = reader();
  EXPECT_EQ(other->select("CUSTOMERS", "*", "").count(), 5u);
  // Statements of the command call are refused the same way.
  QeReply bad = qe->command("SELECT NAME FROM CUSTOMERS WHERE (CITY = 'OSLO'");
  EXPECT_EQ(bad.status(), 200);
  EXPECT_EQ(bad.position(), 34u);
  EXPECT_EQ(qe->command("UPDATE CUSTOMERS SET NAME = 'X'").status(), 232);  // read only
  EXPECT_EQ(qe->command("DROP TABLE CUSTOMERS").status(), 200);
}

// Conditions at the language's limits run on every store: 256 comparisons in one run of ORs,
// and AND and OR alternating 60 levels deep under NOTs (SQLite's parser would overflow its stack
// on the statement written as nested as the text).
TEST_P(RelationalTest, ConditionsAtTheLanguagesLimitsRun) {
  auto qe = reader();
  std::string many = "CUSTNO = 'C2'";
  for (int i = 0; i < 255; ++i) many += " OR CUSTNO = 'X" + std::to_string(i) + "'";
  QeReply wide = qe->select("CUSTOMERS", "CUSTNO", many);
  ASSERT_EQ(wide.status(), 0) << "secondary " << wide.u32(8);
  EXPECT_EQ(wide.count(), 1u);
  std::string deep = "CUSTNO = 'C3'";
  for (int i = 0; i < 30; ++i) deep = "(CITY <> 'NOWHERE' AND (NAME = 'NOBODY' OR " + deep + "))";
  deep = "NOT (NOT " + deep + ")";
  QeReply nested = qe->select("CUSTOMERS", "CUSTNO", deep);
  ASSERT_EQ(nested.status(), 0) << "secondary " << nested.u32(8);
  ASSERT_EQ(nested.count(), 1u);
  EXPECT_EQ(qe->fetch(1).data(), str(padded("C3", 8)));
  // NOT over a run: every customer but those two.
  QeReply negated = qe->select("CUSTOMERS", "CUSTNO", "NOT (CUSTNO = 'C1' OR NAME LIKE 'BO%')");
  ASSERT_EQ(negated.count(), 3u);
  EXPECT_EQ(qe->fetch(5).data(), str(padded("C3", 8)) + str(padded("C4", 8)) + str(padded("C5", 8)));
}

TEST_P(RelationalTest, FetchKeysQualifyExportAndPagedFetch) {
  auto qe = reader();
  QeReply q = qe->call(4110, qeRequest({qe->cursor}, {QeField::text("DOMAIN"), QeField::text(""),
                                                      QeField::text("ORDERS"), QeField::text("NOTE"),
                                                      QeField::text("RED AND NOT LAMP")}));
  ASSERT_EQ(q.status(), 0);
  EXPECT_EQ(q.count(), 2u);  // orders 1 and 5
  ASSERT_EQ(qe->fetchKeys("R", 0).status(), 0);
  QeReply keys = qe->fetchKeys("N", 5);
  ASSERT_EQ(keys.count(), 2u);
  EXPECT_EQ(keys.u32(92), 1u);
  EXPECT_EQ(keys.u32(96), 5u);
  ASSERT_EQ(qe->fetchKeys("R", 0).status(), 0);
  ASSERT_EQ(qe->fetchKeys("SKIPNEXT", 1).status(), 0);
  EXPECT_EQ(qe->fetchKeys("N", 5).u32(92), 5u);
  EXPECT_EQ(qe->call(4110, qeRequest({qe->cursor}, {QeField::text("DOMAIN"), QeField::text(""),
                                                    QeField::text("ORDERS"), QeField::text("QTY"),
                                                    QeField::text("5")}))
                .status(),
            215);

  ASSERT_EQ(qe->select("ORDERS", "ORDERNO, NOTE", "NOTE LIKE '%CHAIR%'").count(), 2u);
  auto exportTo = [&](const std::string& option, const std::string& file) {
    return qe->call(4050, qeRequest({qe->cursor}, {QeField::text(option), QeField::text(""),
                                                   QeField::text(file)}));
  };
  QeReply tvn = exportTo("TVNID", "chairs.tvn");
  ASSERT_EQ(tvn.status(), 0);
  EXPECT_EQ(tvn.count(), 2u);
  EXPECT_EQ(readFile(config_.filesDir + "/chairs.tvn"), "1\n4\n");
  QeReply data = exportTo("DATA", "");
  ASSERT_EQ(data.status(), 0);
  std::string name = data.data().substr(0, data.data().find('\0'));
  EXPECT_EQ(readFile(config_.filesDir + "/" + name), "1\t1\tRED CHAIR\n4\t4\tGREEN CHAIR\n");
  EXPECT_EQ(exportTo("DATA", "../escape.txt").status(), 241);
  EXPECT_EQ(exportTo("ROWS", "x.txt").status(), 240);

  // Paged fetch of the selection, then in the order of a sorted file.
  auto paged = [&](const std::string& list, const std::string& sorted, uint32_t offset,
                   uint32_t count) {
    Bytes b(24, 0);
    storeLe32(b.data(), qe->connection);
    storeLe32(b.data() + 4, qe->cursor);
    storeLe16(b.data() + 8, 3);
    std::string fields[] = {"ORDERS", list, sorted};
    for (int i = 0; i < 3; ++i) storeLe16(b.data() + 10 + 2 * i, static_cast<uint16_t>(fields[i].size() + 1));
    storeLe32(b.data() + 16, offset);
    storeLe32(b.data() + 20, count);
    for (const std::string& f : fields) {
      b.insert(b.end(), f.begin(), f.end());
      b.push_back(0);
    }
    return qe->call(4320, b);
  };
  QeReply page = paged("ORDERNO", "", 1, 5);
  ASSERT_EQ(page.status(), 0);
  EXPECT_EQ(page.count(), 1u);
  EXPECT_EQ(loadBe32(reinterpret_cast<const uint8_t*>(page.data().data())), 4u);
  std::ofstream(config_.filesDir + "/sorted.txt") << "4\n1\n";
  page = paged("ORDERNO,QTY", "sorted.txt", 0, 5);
  ASSERT_EQ(page.count(), 2u);
  EXPECT_EQ(page.dataLength(), 12u);
  EXPECT_EQ(loadBe32(reinterpret_cast<const uint8_t*>(page.data().data())), 4u);
  EXPECT_EQ(paged("ORDERNO", "/etc/passwd", 0, 5).status(), 241);

  // One record by key column and value.
  auto byKey = [&](const std::string& table, const std::string& list, const std::string& column,
                   const std::string& value) {
    Bytes b(20, 0);
    storeLe32(b.data(), qe->connection);
    storeLe32(b.data() + 4, qe->cursor);
    storeLe16(b.data() + 8, 4);
    std::string fields[] = {table, list, column, value};
    for (int i = 0; i < 4; ++i) storeLe16(b.data() + 10 + 2 * i, static_cast<uint16_t>(fields[i].size() + 1));
    for (const std::string& f : fields) {
      b.insert(b.end(), f.begin(), f.end());
      b.push_back(0);
    }
    return qe->call(4330, b);
  };
  QeReply rec = byKey("CUSTOMERS", "NAME", "CUSTNO", "C4");
  ASSERT_EQ(rec.status(), 0);
  EXPECT_EQ(rec.data(), str(padded("DORA NILSEN", 20)));
  EXPECT_EQ(byKey("CUSTOMERS", "NAME", "CUSTNO", "C9").status(), 102);
  EXPECT_EQ(byKey("CUSTOMERS", "NAME", "CUSTNO", "' OR 1=1").status(), 102);
}

// A result set holds record numbers; its rows are read when fetched (many at once when they lie
// close together), so rows deleted since the select are left out of fetches, paged fetches and
// exports, and changed ones are read as they are now.
TEST_P(RelationalTest, RowsChangedSinceTheSelectAreReadAsTheyAreNow) {
  auto qe = reader();
  ASSERT_EQ(qe->select("ORDERS", "ORDERNO", "").count(), 6u);
  auto w = changer();
  ASSERT_EQ(w->command("DELETE FROM ORDERS WHERE ORDERNO = 3 OR ORDERNO = 6").count(), 2u);
  ASSERT_EQ(w->command("UPDATE ORDERS SET QTY = 8 WHERE ORDERNO = 4").count(), 1u);
  auto numbers = [](const std::string& rows, size_t width) {
    std::vector<uint32_t> out;
    for (size_t at = 0; at + width <= rows.size(); at += width)
      out.push_back(loadBe32(reinterpret_cast<const uint8_t*>(rows.data() + at)));
    return out;
  };
  QeReply first = qe->fetch(2);
  ASSERT_EQ(first.count(), 2u);
  EXPECT_EQ(numbers(first.data(), 4), (std::vector<uint32_t>{1, 2}));
  QeReply rest = qe->fetch(10);
  ASSERT_EQ(rest.count(), 2u);
  EXPECT_EQ(numbers(rest.data(), 4), (std::vector<uint32_t>{4, 5}));
  EXPECT_EQ(qe->fetch(10).status(), 100);

  Bytes b(24, 0);
  storeLe32(b.data(), qe->connection);
  storeLe32(b.data() + 4, qe->cursor);
  storeLe16(b.data() + 8, 3);
  std::string fields[] = {"ORDERS", "ORDERNO,QTY", ""};
  for (int i = 0; i < 3; ++i) storeLe16(b.data() + 10 + 2 * i, static_cast<uint16_t>(fields[i].size() + 1));
  storeLe32(b.data() + 16, 1);  // from the second row on
  storeLe32(b.data() + 20, 10);
  for (const std::string& f : fields) {
    b.insert(b.end(), f.begin(), f.end());
    b.push_back(0);
  }
  QeReply page = qe->call(4320, b);
  ASSERT_EQ(page.status(), 0);
  ASSERT_EQ(page.count(), 3u);
  std::string d = page.data();
  EXPECT_EQ(numbers(d, 6), (std::vector<uint32_t>{2, 4, 5}));
  EXPECT_EQ(loadBe16(reinterpret_cast<const uint8_t*>(d.data() + 10)), 8u);  // order 4 as it is now

  QeReply tvn = qe->call(4050, qeRequest({qe->cursor}, {QeField::text("TVNID"), QeField::text(""),
                                                        QeField::text("left.tvn")}));
  ASSERT_EQ(tvn.status(), 0);
  EXPECT_EQ(readFile(config_.filesDir + "/left.tvn"), "1\n2\n4\n5\n");
}

TEST_P(RelationalTest, InsertUpdateAndDeleteWithRecordLengths) {
  auto qe = changer();
  QeReply len = qe->lengths("ORDERS", "ORDERNO, CUSTNO, QTY");
  ASSERT_EQ(len.status(), 0);
  EXPECT_EQ(len.u16(92), 14u);      // J2 4 + X8 8 + I 2
  EXPECT_EQ(len.u16(94), 11u + 8 + 6);  // character widths
  Bytes stored = cat({be32(7), padded("C5", 8), be16(4)});
  QeReply ins = qe->insert(stored, "", "ORDERS", "ORDERNO, CUSTNO, QTY");
  ASSERT_EQ(ins.status(), 0);
  Bytes text = cat({padded("          8", 11), padded("C5", 8), padded("    12", 6)});
  ASSERT_EQ(qe->insert(text, "CHAR", "ORDERS", "ORDERNO, CUSTNO, QTY").status(), 0);
  QeReply missing = qe->insert(cat({be32(9), padded("C9", 8), be16(1)}), "", "ORDERS",
                               "ORDERNO, CUSTNO, QTY");
  EXPECT_EQ(missing.status(), 300);  // no master entry
  EXPECT_EQ(missing.detail(), 107u);
  EXPECT_EQ(qe->insert(Bytes(3, 'x'), "", "ORDERS", "ORDERNO, CUSTNO, QTY").status(), 270);

  ASSERT_EQ(qe->select("ORDERS", "ORDERNO, QTY", "CUSTNO = 'C5'").count(), 2u);
  ASSERT_EQ(qe->fetch(1, "ABSOLUTE=2").count(), 1u);  // order 8 is the current row
  auto update = [&](const Bytes& rec, const std::string& columns) {
    return qe->call(4130, qeRequest({qe->cursor}, {QeField::counted(rec), QeField::text(""),
                                                   QeField::text("ORDERS"), QeField::text(columns)}));
  };
  ASSERT_EQ(update(be16(20), "QTY").status(), 0);
  QeReply key = update(padded("C1", 8), "CUSTNO");
  EXPECT_EQ(key.status(), 300);
  EXPECT_EQ(key.detail(), 41u);  // a search item does not change
  QeReply where = qe->call(4134, qeRequest({qe->cursor}, {QeField::counted(be16(1)), QeField::text(""),
                                                          QeField::text("ORDERS"), QeField::text("QTY"),
                                                          QeField::text("QTY >= 12")}));
  ASSERT_EQ(where.status(), 0);
  EXPECT_EQ(where.count(), 1u);
  EXPECT_EQ(qe->command("SELECT ORDERNO, QTY FROM ORDERS WHERE CUSTNO = 'C5'").data(),
            "ORDERNO\tQTY\n7\t4\n8\t1\n");
  QeReply del = qe->call(4020, qeRequest({qe->cursor}, {QeField::text(""), QeField::text("ORDERS")}));
  ASSERT_EQ(del.status(), 0);
  EXPECT_EQ(qe->call(4020, qeRequest({qe->cursor}, {QeField::text(""), QeField::text("ORDERS")})).status(),
            101);  // the current row is gone
  QeReply delWhere = qe->call(4025, qeRequest({qe->cursor}, {QeField::text(""), QeField::text("ORDERS"),
                                                             QeField::text("CUSTNO = 'C5'")}));
  EXPECT_EQ(delWhere.count(), 1u);
  QeReply master = qe->command("DELETE FROM CUSTOMERS WHERE CUSTNO = 'C1'");
  EXPECT_EQ(master.status(), 300);
  EXPECT_EQ(master.detail(), 44u);  // still has orders

  // The command call: insert, update and delete statements answer a line of text.
  QeReply c = qe->command("INSERT INTO CUSTOMERS (CUSTNO, NAME, CITY) VALUES ('C6', 'FIA O''NEIL', 'kiel')");
  ASSERT_EQ(c.status(), 0);
  EXPECT_EQ(c.data(), "1 row inserted\n");
  EXPECT_EQ(qe->command("UPDATE CUSTOMERS SET CITY = 'OSLO' WHERE CITY = 'KIEL'").data(), "1 row updated\n");
  EXPECT_EQ(qe->command("UPDATE CUSTOMERS SET CITY = 7 WHERE CITY = 'NOWHERE'").status(), 0);
  EXPECT_EQ(qe->command("UPDATE ORDERS SET QTY = 'lots' WHERE CUSTNO = 'NONE'").status(), 212);
  EXPECT_EQ(qe->command("INSERT INTO CUSTOMERS (CUSTNO) VALUES ('C7', 'X')").status(), 200);
  EXPECT_EQ(qe->command("SELECT NAME FROM CUSTOMERS WHERE CITY = 'OSLO' AND CUSTNO > 'C5'").data(),
            "NAME\nFIA O'NEIL\n");
  EXPECT_EQ(qe->command("DELETE FROM CUSTOMERS WHERE CUSTNO = 'C6'").data(), "1 row deleted\n");

  // A read-only connection and a class-0 password change nothing.
  auto ro = reader();
  EXPECT_EQ(ro->insert(cat({be32(9), padded("C1", 8), be16(1)}), "", "ORDERS", "ORDERNO, CUSTNO, QTY")
                .status(),
            232);
}

TEST_P(RelationalTest, TransactionsCatalogueAndOtherCalls) {
  auto qe = changer();
  uint32_t conn = qe->connection;
  ASSERT_EQ(qe->call(4340, qeRequest({conn}, {QeField::text("")})).status(), 0);
  EXPECT_EQ(qe->call(4340, qeRequest({conn}, {QeField::text("")})).status(), 250);
  ASSERT_EQ(qe->command("DELETE FROM ORDERS WHERE QTY > 0").count(), 6u);
  ASSERT_EQ(qe->call(4360, qeRequest({conn}, {QeField::text("")})).status(), 0);
  EXPECT_EQ(qe->select("ORDERS", "*", "").count(), 6u);
  EXPECT_EQ(qe->call(4370, qeRequest({conn}, {QeField::text("")})).status(), 251);

  // Catalogue by base id: tables, columns and keys.
  Bytes t(10, 0);
  storeLe32(t.data(), conn);
  storeLe16(t.data() + 4, static_cast<uint16_t>(qe->baseId));
  storeLe16(t.data() + 6, 256);
  QeReply tables = qe->call(4300, t);
  ASSERT_EQ(tables.status(), 0);
  ASSERT_EQ(tables.u16(92), 4u);
  EXPECT_EQ(tables.dataLength(), 4u * 36);
  EXPECT_EQ(cut(tables.data(), 2, 34), str(padded("CUSTOMERS", 32)) + "MY");
  Bytes col(14, 0);
  storeLe32(col.data(), conn);
  storeLe16(col.data() + 4, static_cast<uint16_t>(qe->baseId));
  storeLe16(col.data() + 6, 1);
  storeLe16(col.data() + 8, 32);
  storeLe16(col.data() + 10, 256);
  Bytes name = padded("ORDERS", 32);
  col.insert(col.end(), name.begin(), name.end());
  QeReply columns = qe->call(4310, col);
  ASSERT_EQ(columns.u16(92), 6u);
  EXPECT_EQ(cut(columns.data(), 2 + 44, 8), "CUSTNO  ");
  EXPECT_EQ(columns.u16(94 + 44 + 38), 8u);
  Bytes keys(col.begin(), col.begin() + 12);
  keys.insert(keys.end(), name.begin(), name.end());
  QeReply domain = qe->call(4290, keys);
  ASSERT_EQ(domain.u16(92), 1u);
  EXPECT_EQ(cut(domain.data(), 2, 4), "NOTE");
  storeLe16(t.data() + 4, static_cast<uint16_t>(qe->baseId + 1));
  EXPECT_EQ(qe->call(4300, t).status(), 220);

  // Join, list, form, describe and bind.
  QeReply j = qe->call(4090, qeRequest({qe->cursor}, {QeField::text(""), QeField::text("CUSTOMERS"),
                                                      QeField::text("CUSTNO"), QeField::text("ORDERS"),
                                                      QeField::text("CUSTNO"), QeField::text("QTY > 4")}));
  ASSERT_EQ(j.status(), 0);
  EXPECT_EQ(j.count(), 3u);
  EXPECT_EQ(j.rowLength(), 40u + 4 + 8 + 2 + 4 + 4 + 40);
  QeReply l = qe->call(4200, qeRequest({qe->cursor, 10}, {QeField::text(""), QeField::text("CUSTOMERS"),
                                                          QeField::text("CITY"), QeField::text("O")}));
  ASSERT_EQ(l.count(), 1u);
  EXPECT_EQ(l.data(), str(padded("OSLO", 12)));
  ASSERT_EQ(qe->select("CUSTOMERS", "CUSTNO, NAME", "CITY = 'OSLO'").count(), 3u);
  QeReply f = qe->call(4220, qeRequest({qe->cursor, 2}, {QeField::text(""), QeField::text("{CUSTNO}: {NAME} {{x}"),
                                                        QeField::text("")}));
  EXPECT_EQ(f.data(), "C1: ANNA SMITH {x}\nC3: CARL SMITH {x}\n");
  EXPECT_EQ(qe->call(4220, qeRequest({qe->cursor, 2}, {QeField::text(""), QeField::text("{CITY}"),
                                                      QeField::text("")}))
                .status(),
            211);
  QeReply desc = qe->call(4270, qeRequest({qe->cursor, 0}, {QeField::text("")}));
  ASSERT_EQ(desc.count(), 2u);
  EXPECT_EQ(cut(desc.data(), 44, 4), "NAME");
  EXPECT_EQ(desc.u16(92 + 44 + 42), 8u);  // offset of NAME in the row
  Bytes bindings(440, 0);
  std::memcpy(bindings.data(), "NAME", 4);
  std::memcpy(bindings.data() + 220, "CITY", 4);
  QeReply b = qe->call(4260, qeRequest({qe->cursor, 2}, {QeField::counted(bindings), QeField::text("")}));
  ASSERT_EQ(b.status(), 0);
  EXPECT_EQ(b.count(), 1u);
  EXPECT_EQ(b.u16(92 + 36), 8u);
  EXPECT_EQ(b.u16(92 + 220 + 40), 0u);
  // Parameter rows in the row image of the select are put into its table.
  Bytes rows = cat({padded("C8", 8), padded("GUS", 20), padded("C9", 8), padded("HAL", 20)});
  QeReply a = qe->call(4230, qeRequest({qe->cursor, 2}, {QeField::text(""), QeField::text(""),
                                                        QeField::counted(rows)}));
  ASSERT_EQ(a.status(), 0);
  EXPECT_EQ(qe->select("CUSTOMERS", "*", "CUSTNO >= 'C8'").count(), 2u);

  // Version record and information codes.
  QeReply v = qe->call(4250, qeRequest({conn, 0}, {QeField::text(""), QeField::text("")}));
  ASSERT_EQ(v.dataLength(), 104u);
  EXPECT_EQ(cut(v.data(), 0, 2), "QE");
  Bytes info(2180, 0);
  storeLe32(info.data(), conn);
  storeLe32(info.data() + 8, 2);
  storeLe32(info.data() + 1032, 102);
  storeLe32(info.data() + 1036, 405);
  QeReply i = qe->call(4240, info);
  ASSERT_EQ(i.status(), 0);
  EXPECT_EQ(cut(i.data(), 0, 5), std::string("SHOP\0", 5));
  EXPECT_EQ(i.u32(92 + 32), 4u);
  storeLe32(info.data() + 1036, 12345);
  EXPECT_EQ(qe->call(4240, info).status(), 243);

  // External procedures are the user exits.
  QeReply e = qe->call(4055, qeRequest({conn, 3}, {QeField::text(""), QeField::text(""), QeField::text("UPPER"),
                                                   QeField::text(""), QeField::counted(std::string("abcdef"))}));
  ASSERT_EQ(e.status(), 0);
  EXPECT_EQ(e.data(), "ABC");
  EXPECT_EQ(qe->call(4055, qeRequest({conn, 3}, {QeField::text(""), QeField::text(""), QeField::text("RM"),
                                                 QeField::text(""), QeField::counted(std::string("x"))}))
                .status(),
            260);
}

TEST_P(RelationalTest, CursorsAndRowsAreBoundedPerSessionAndReleasedWithIt) {
  auto qe = reader();
  for (int i = 0; i < 3; ++i) ASSERT_EQ(qe->openCursor().status(), 0);
  QeReply over = qe->openCursor();
  EXPECT_EQ(over.status(), 223);
  EXPECT_EQ(over.u32(92), 0xDEADBEEF);  // no id follows a refusal
  // Result sets of one session hold at most MaxResultRows rows together.
  auto w = changer();
  for (int i = 0; i < 100; ++i)
    ASSERT_EQ(w->command("INSERT INTO ORDERS (ORDERNO, CUSTNO, QTY) VALUES (" + std::to_string(100 + i) +
                         ", 'C2', 1)")
                  .status(),
              0);
  ASSERT_EQ(w->select("ORDERS", "$RECNO", "").count(), 106u);
  QeReply second = w->select("ORDERS", "$RECNO", "", w->openCursor().u32(92));
  EXPECT_EQ(second.status(), 224);
  EXPECT_EQ(w->select("ORDERS", "$RECNO", "").count(), 106u);  // the same cursor again fits

  // Session end releases everything: a cursor of a closed connection is unknown, and another
  // session may open the database exclusively only once the relational connection is gone.
  auto exclusive = client(9);
  EXPECT_EQ(exclusive->open("SHOP", "WRITE", 3), -12);
  uint32_t cursor = qe->cursor;
  qe->wire().close();
  w->wire().close();
  qe.reset();
  w.reset();
  for (int i = 0; i < 100 && exclusive->open("SHOP", "WRITE", 3) < 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_GT(exclusive->base(), 0);
  exclusive->finish();
  auto fresh = reader();
  EXPECT_EQ(fresh->fetch(1, "", cursor == fresh->cursor ? 9999 : cursor).status(), 221);
}

// Each relational connection holds a connection of the store while it is open; a session that
// ends gives it back (on PostgreSQL to the host's pool, here bounded to four).
TEST_P(RelationalTest, ConnectionsOfTheStoreGoBackWhenSessionsEnd) {
  for (int i = 0; i < 8; ++i) {
    QeClient qe(server_->port());
    ASSERT_TRUE(qe.ok());
    QeReply c = qe.connect("SHOP", "READ", "", "LOOK");
    ASSERT_EQ(c.status(), 0) << "session " << i << ": secondary " << c.u32(8);
    QeReply second = qe.connect("SHOP", "READ", "", "LOOK");
    ASSERT_EQ(second.status(), 0) << "session " << i;
    qe.connection = second.u32(92);
    QeReply cur = qe.openCursor();
    ASSERT_EQ(cur.status(), 0);
    EXPECT_EQ(qe.select("CUSTOMERS", "*", "", cur.u32(92)).count(), 5u);
    // Closed in turn by disconnect and by the end of the session.
    ASSERT_EQ(qe.call(4030, qeRaw({second.u32(92)}, "")).status(), 0);
    qe.wire().close();
  }
}

TEST_P(RelationalTest, ConnectRefusals) {
  QeClient qe(server_->port());
  ASSERT_TRUE(qe.ok());
  EXPECT_EQ(qe.connect("SHOP", "READ", "", "WRONG").status(), 231);
  EXPECT_EQ(qe.connect("SHOP", "READ", "", "").status(), 231);
  EXPECT_EQ(qe.connect("NOSUCH", "READ", "", "LOOK").status(), 230);
  EXPECT_EQ(qe.connect("../SHOP", "READ", "", "LOOK").status(), 230);
  EXPECT_EQ(qe.connect("SHOP", "READ SHARE", "", "LOOK").status(), 240);
  QeReply ok = qe.connect("shop;", "PASSWORD=look", "", "");
  ASSERT_EQ(ok.status(), 0);
  EXPECT_EQ(qe.call(4100, qeRaw({ok.u32(92) + 77}, "")).status(), 220);
  EXPECT_EQ(qe.call(4120, Bytes{1, 2, 3}).status(), -2);
  EXPECT_EQ(qe.call(4120, qeRequest({1}, {QeField::text("")})).status(), -2);
  Bytes lying = qeRequest({1}, {QeField::text("CUSTOMERS")});
  storeLe16(lying.data() + 6, 5000);  // a field longer than the block
  EXPECT_EQ(qe.call(4120, lying).status(), -2);
  EXPECT_EQ(qe.call(4999, Bytes(4, 0)).status(), -2);
  // Class-0 passwords connect read only, even when WRITE is asked.
  QeReply peek = qe.connect("SHOP", "WRITE", "", "PEEK");
  ASSERT_EQ(peek.status(), 0);
  QeReply cur = qe.call(4100, qeRaw({peek.u32(92)}, ""));
  EXPECT_EQ(qe.call(4020, qeRequest({cur.u32(92)}, {QeField::text(""), QeField::text("ORDERS")})).status(),
            232);
}

}  // namespace
}  // namespace razud::host::store::testing

namespace razud::host::store::testing {
namespace {

class RelationalLogonTest : public RelationalTest {
 protected:
  void SetUp() override {
    config_.requireLogon = true;
    config_.users["ALICE"] = makePasswordHash("secret", kMinPasswordIterations);
    config_.users["BOB"] = makePasswordHash("hidden", kMinPasswordIterations);
    RelationalTest::SetUp();
  }
};

RAZUD_STORE_SUITE(RelationalLogonTest);

// With logon required the connect's user and password are the host's; the database password
// comes from the access options.
TEST_P(RelationalLogonTest, ConnectChecksTheUserAndTakesTheDatabasePasswordFromTheOptions) {
  QeClient qe(server_->port());
  ASSERT_TRUE(qe.ok());
  EXPECT_EQ(qe.connect("SHOP", "READ PASSWORD=LOOK", "ALICE", "secret").status(), -1);
  auto check = qe.wire().call(1015, host::testing::userCheckRequest("ALICE", "secret"));
  ASSERT_TRUE(check);
  EXPECT_EQ(qe.connect("SHOP", "READ PASSWORD=LOOK", "ALICE", "wrong").status(), 231);
  EXPECT_EQ(qe.connect("SHOP", "READ PASSWORD=LOOK", "BOB", "secret").status(), 231);
  // Another user's right password is refused too: a connect is no way around the user check.
  EXPECT_EQ(qe.connect("SHOP", "READ PASSWORD=LOOK", "BOB", "hidden").status(), 231);
  EXPECT_EQ(qe.connect("SHOP", "READ", "ALICE", "secret").status(), 231);  // no database password
  QeReply ok = qe.connect("SHOP", "READ PASSWORD=LOOK", "alice", "secret");
  ASSERT_EQ(ok.status(), 0);
  // Without a user the session's logon stands and the password is the database's.
  EXPECT_EQ(qe.connect("SHOP", "READ", "", "LOOK").status(), 0);
  EXPECT_EQ(qe.connect("SHOP", "READ", "", "secret").status(), 231);
}

}  // namespace
}  // namespace razud::host::store::testing

namespace razud::host::store::testing {
namespace {

class RelationalGuessTest : public RelationalTest {
 protected:
  void SetUp() override {
    config_.freeGuesses = 2;
    config_.guessDelayMs = 600000;
    RelationalTest::SetUp();
  }
};

RAZUD_STORE_SUITE(RelationalGuessTest);

// Failed database passwords of relational connects count like failed opens: past the free
// failures even the right password is refused for a while, and so is an open.
TEST_P(RelationalGuessTest, WrongDatabasePasswordsCoolDownConnectsAndOpens) {
  QeClient qe(server_->port());
  ASSERT_TRUE(qe.ok());
  for (int i = 0; i < 3; ++i) EXPECT_EQ(qe.connect("SHOP", "READ", "", "GUESS" + std::to_string(i)).status(), 231);
  EXPECT_EQ(qe.connect("SHOP", "READ", "", "LOOK").status(), 231);
  Block open(138);
  open.text(2, "SHOP;").text(128, "LOOK;").i16(136, 5);
  auto opened = qe.wire().call(1170, open.bytes());
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->condition(), -21);
}

class RelationalHoldTest : public RelationalTest {
 protected:
  void SetUp() override {
    config_.transactionHoldMs = 300;
    RelationalTest::SetUp();
  }
  static int32_t transaction(QeClient& qe, uint16_t code) {
    return qe.call(code, qeRequest({qe.connection}, {QeField::text("")})).status();
  }
  static QeReply insert(QeClient& qe, const std::string& no) {
    return qe.command("INSERT INTO CUSTOMERS (CUSTNO, NAME, CITY) VALUES ('" + no + "', 'N', 'X')");
  }
  size_t rows(const std::string& condition) {
    return reader()->select("CUSTOMERS", "CUSTNO", condition).count();
  }
};

RAZUD_STORE_SUITE(RelationalHoldTest);

// The write-lock watchdog watches relational transactions as it does the database calls': one
// alone may take its time; one that holds the write lock past TransactionHoldMs while another
// writer waits (a database call's or a relational one's) is rolled back and its session closed,
// and the waiter goes on.
TEST_P(RelationalHoldTest, AWritingTransactionThatHoldsTooLongWhileOthersWaitIsRolledBack) {
  auto alone = changer();
  ASSERT_EQ(transaction(*alone, 4340), 0);
  ASSERT_EQ(insert(*alone, "C7").status(), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  EXPECT_EQ(transaction(*alone, 4370), 0) << "nobody waited: it commits";

  const struct {
    std::string held, waited;
    bool relationalWaiter;
  } cases[] = {{"D1", "D2", false}, {"E1", "E2", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.relationalWaiter ? "relational waiter" : "database-call waiter");
    auto holder = changer();
    ASSERT_EQ(transaction(*holder, 4340), 0);
    ASSERT_EQ(insert(*holder, c.held).status(), 0);
    if (c.relationalWaiter) {
      EXPECT_EQ(insert(*changer(), c.waited).status(), 0);
    } else {
      EXPECT_EQ(writer(4, 7)->put("CUSTOMERS", "@;", customer(c.waited, "W", "X")).condition(), 0);
    }
    EXPECT_TRUE(holder->wire().closedByServer(2000));
    EXPECT_EQ(rows("CUSTNO = '" + c.held + "'"), 0u) << "went with its transaction";
    EXPECT_EQ(rows("CUSTNO = '" + c.waited + "'"), 1u);
  }
  EXPECT_EQ(rows(""), std::size(kCustomers) + 3);
}

}  // namespace
}  // namespace razud::host::store::testing
