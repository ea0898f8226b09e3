// Every zimpra family called through the PostgreSQL JDBC driver with server-side prepared
// statements (prepareThreshold=1, each statement run twice), binary transfer on or off, with
// the values Java code binds through the setters, as an ordinary role. Every value and Java type
// that comes back is asserted, and the output buffer's lines must arrive as warnings. Run by the
// clients stage of dev/test from its source file:
//   java -cp postgresql.jar ClientsTest.java true|false
// The connection comes from ZIMPRA_CLIENTS_HOST, _PORT, _DB and _USER; ZIMPRA_CLIENTS_LOCATION
// names a utl_file location the role may write.
import java.math.BigDecimal;
import java.sql.*;
import java.time.LocalDate;
import java.time.LocalDateTime;
import java.time.OffsetDateTime;
import java.time.ZoneOffset;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Objects;

public class ClientsTest {
  static int passed = 0;
  static final List<String> failures = new ArrayList<>();
  static String binary;

  static void check(String name, Object got, Object expected, Class<?> type) {
    boolean same = got instanceof byte[] && expected instanceof byte[]
        ? Arrays.equals((byte[]) got, (byte[]) expected) : Objects.equals(got, expected);
    if (same && (type == null || (got != null && type.isInstance(got)))) passed++;
    else failures.add(name + ": got " + got + " (" + (got == null ? "null" : got.getClass().getName())
        + "), expected " + expected + " (" + (type == null ? "any type" : type.getName()) + ")");
  }

  static void check(String name, Object got, Object expected) { check(name, got, expected, null); }

  final Connection c;

  ClientsTest() throws SQLException {
    String url = "jdbc:postgresql://" + System.getenv("ZIMPRA_CLIENTS_HOST") + ":" + System.getenv("ZIMPRA_CLIENTS_PORT")
        + "/" + System.getenv("ZIMPRA_CLIENTS_DB") + "?user=" + System.getenv("ZIMPRA_CLIENTS_USER")
        + "&prepareThreshold=1&binaryTransfer=" + binary;
    c = DriverManager.getConnection(url);
  }

  // Binds the arguments with the setter their Java type calls for, runs the statement twice
  // (the first run describes and prepares it, the second runs the prepared form) and returns the
  // first row of the second run, or null for a statement without rows.
  Object[] row(String sql, Object... args) throws SQLException {
    try (PreparedStatement p = c.prepareStatement(sql)) {
      for (int i = 0; i < args.length; i++) bind(p, i + 1, args[i]);
      Object[] result = null;
      for (int run = 0; run < 2; run++) {
        if (!p.execute()) continue;
        try (ResultSet r = p.getResultSet()) {
          if (!r.next()) { result = new Object[0]; continue; }
          int n = r.getMetaData().getColumnCount();
          result = new Object[n];
          for (int k = 0; k < n; k++) result[k] = r.getObject(k + 1);
        }
      }
      return result;
    }
  }

  Object one(String sql, Object... args) throws SQLException { return row(sql, args)[0]; }

  // Like row, but once: for statements with effects.
  Object once(String sql, Object... args) throws SQLException {
    try (PreparedStatement p = c.prepareStatement(sql)) {
      for (int i = 0; i < args.length; i++) bind(p, i + 1, args[i]);
      if (!p.execute()) return null;
      try (ResultSet r = p.getResultSet()) { return r.next() ? r.getObject(1) : null; }
    }
  }

  // A NULL of a given JDBC type; a plain null binds as setNull(VARCHAR).
  record Null(int sqlType) {}

  static void bind(PreparedStatement p, int i, Object v) throws SQLException {
    if (v == null) p.setNull(i, Types.VARCHAR);
    else if (v instanceof Null n) p.setNull(i, n.sqlType());
    else if (v instanceof Short) p.setShort(i, (Short) v);
    else if (v instanceof Integer) p.setInt(i, (Integer) v);
    else if (v instanceof Long) p.setLong(i, (Long) v);
    else if (v instanceof Double) p.setDouble(i, (Double) v);
    else if (v instanceof Float) p.setFloat(i, (Float) v);
    else if (v instanceof BigDecimal) p.setBigDecimal(i, (BigDecimal) v);
    else if (v instanceof String) p.setString(i, (String) v);
    else if (v instanceof Boolean) p.setBoolean(i, (Boolean) v);
    else if (v instanceof byte[]) p.setBytes(i, (byte[]) v);
    else if (v instanceof java.sql.Date) p.setDate(i, (java.sql.Date) v);
    else if (v instanceof Timestamp) p.setTimestamp(i, (Timestamp) v);
    else p.setObject(i, v);  // LocalDate, LocalDateTime, OffsetDateTime
  }

  void checkError(String name, String sql, String sqlstate, String text, Object... args) {
    String code = null, message = "";
    try {
      once(sql, args);
    } catch (SQLException e) {
      code = e.getSQLState();
      message = e.getMessage();
    }
    check(name + " sqlstate", code, sqlstate);
    check(name + " message", message.contains(text), true);
  }

  static BigDecimal dec(String s) { return new BigDecimal(s); }

  public static void main(String[] argv) throws Exception {
    binary = argv[0];
    ClientsTest a = new ClientsTest(), b = new ClientsTest();
    a.once("SET TimeZone = 'Europe/Berlin'");
    a.once("SET DateStyle = 'ISO, YMD'");
    java.sql.Date mar15 = java.sql.Date.valueOf("2021-03-15");
    OffsetDateTime odt = OffsetDateTime.of(2021, 3, 15, 10, 0, 0, 0, ZoneOffset.UTC);

    // Null handling and choice.
    check("decode setShort", a.one("SELECT decode(?, ?, 'a', 'b')", (short) 1, (short) 1), "a", String.class);
    check("decode setShort 17 pairs", a.one("SELECT decode(?::int2" + ", ?, ?".repeat(17) + ", 'none')",
        (short) 17, (short) 1, "r1", (short) 2, "r2", (short) 3, "r3", (short) 4, "r4", (short) 5, "r5", (short) 6, "r6",
        (short) 7, "r7", (short) 8, "r8", (short) 9, "r9", (short) 10, "r10", (short) 11, "r11", (short) 12, "r12",
        (short) 13, "r13", (short) 14, "r14", (short) 15, "r15", (short) 16, "r16", (short) 17, "r17"), "r17", String.class);
    check("decode setDouble", a.one("SELECT decode(?, 1, 'one', 1.5, 'one and a half')", 1.5), "one and a half", String.class);
    check("decode setDouble int", a.one("SELECT decode(?, ?, 'a', 'b')", 2.0, 2), "a", String.class);
    check("decode setFloat", a.one("SELECT decode(?, 0.1, 'a', 'b')", 0.1f), "a", String.class);
    check("decode setBigDecimal", a.one("SELECT decode(?, 1, 'one', 2, 'two')", dec("2.00")), "two", String.class);
    check("decode setLong", a.one("SELECT decode(?, ?, 'a', 'b')", 5000000000L, 5000000000L), "a", String.class);
    check("decode setDate", a.one("SELECT decode(?::date, ?, 'same', 'other')", mar15, mar15), "same", String.class);
    check("decode LocalDate", a.one("SELECT decode(?, ?, 'same', 'other')", LocalDate.of(2021, 3, 15), LocalDate.of(2021, 3, 15)),
        "same", String.class);
    check("decode OffsetDateTime", a.one("SELECT decode(?, ?, 'same', 'other')", odt, odt.withOffsetSameInstant(ZoneOffset.ofHours(1))),
        "same", String.class);
    check("decode numeric result", a.one("SELECT decode(?, 1, 10, 2.5)", 3), dec("2.5"), BigDecimal.class);
    check("decode NULL", a.one("SELECT decode(?, 1, 'one', NULL, 'null')", new Null(Types.INTEGER)), "null", String.class);
    check("nvl", a.one("SELECT nvl(?, ?)", null, "x"), "x", String.class);
    check("nvl int", a.one("SELECT nvl(?, 5)", new Null(Types.INTEGER)), 5, Integer.class);
    check("nvl2", a.one("SELECT nvl2(?, ?, ?)", null, "given", "missing"), "missing", String.class);
    check("nvl2 setDate", a.one("SELECT nvl2(?, 1, 2)", mar15), 1, Integer.class);
    check("lnnvl", a.one("SELECT lnnvl(?)", new Null(Types.BOOLEAN)), true, Boolean.class);
    check("greatest", a.one("SELECT zimpra.greatest(?, ?, ?)", 3, 9, 4), 9, Integer.class);
    check("concat", a.one("SELECT zimpra.concat(?, ?)", "ab", null), "ab", String.class);

    // Conversions.
    check("to_char OffsetDateTime", a.one("SELECT zimpra.to_char(?)", odt), "2021-03-15 11:00:00+01", String.class);
    check("to_char LocalDateTime", a.one("SELECT zimpra.to_char(?)", LocalDateTime.of(2021, 3, 15, 10, 30)),
        "2021-03-15 10:30:00", String.class);
    check("to_char LocalDate", a.one("SELECT zimpra.to_char(?)", LocalDate.of(2021, 3, 15)), "2021-03-15 00:00:00", String.class);
    check("to_char setString", a.one("SELECT zimpra.to_char(?)", "as is"), "as is", String.class);
    check("to_char setDouble", a.one("SELECT zimpra.to_char(?)", 1.5), "1.5", String.class);
    check("to_char setBigDecimal", a.one("SELECT zimpra.to_char(?)", dec("12.500")), "12.5", String.class);
    check("to_char setTimestamp cast", a.one("SELECT zimpra.to_char(?::timestamp)", Timestamp.valueOf("2021-03-15 10:30:00")),
        "2021-03-15 10:30:00", String.class);
    check("to_number", a.one("SELECT zimpra.to_number(?)", "1.50"), dec("1.50"), BigDecimal.class);
    check("unistr", a.one("SELECT zimpra.unistr(?)", "\\0041x"), "Ax", String.class);

    // Dates: setDate and setTimestamp send untyped values.
    check("trunc setDate", a.one("SELECT zimpra.trunc(?, 'MM')::text", mar15), "2021-03-01 00:00:00+01", String.class);
    check("trunc setDate type", a.one("SELECT pg_typeof(zimpra.trunc(?, 'MM'))::text", mar15), "timestamp with time zone", String.class);
    check("trunc LocalDate", a.one("SELECT zimpra.trunc(?, 'MM')", LocalDate.of(2021, 3, 15)),
        java.sql.Date.valueOf("2021-03-01"), java.sql.Date.class);
    check("round LocalDateTime", a.one("SELECT zimpra.round(?, 'HH')", LocalDateTime.of(2021, 3, 15, 10, 31)),
        Timestamp.valueOf("2021-03-15 11:00:00"), Timestamp.class);
    check("round setTimestamp", a.one("SELECT zimpra.round(?, 'YYYY')::text", Timestamp.valueOf("2021-07-01 10:00:00")),
        "2022-01-01 00:00:00+01", String.class);
    check("add_months", a.one("SELECT add_months(?, ?)", LocalDate.of(2021, 2, 28), 1), java.sql.Date.valueOf("2021-03-31"), java.sql.Date.class);
    check("add_months setDate", a.one("SELECT add_months(?::date, ?)", java.sql.Date.valueOf("2021-02-28"), 1),
        java.sql.Date.valueOf("2021-03-31"), java.sql.Date.class);
    check("last_day", a.one("SELECT last_day(?)", LocalDateTime.of(2024, 2, 3, 4, 5)), Timestamp.valueOf("2024-02-29 04:05:00"), Timestamp.class);
    check("months_between", a.one("SELECT months_between(?, ?)", LocalDate.of(2021, 3, 31), LocalDate.of(2021, 2, 28)), dec("1"), BigDecimal.class);
    check("next_day", a.one("SELECT next_day(?, ?)", LocalDate.of(2021, 5, 3), "Friday"), java.sql.Date.valueOf("2021-05-07"), java.sql.Date.class);
    check("to_date", a.one("SELECT zimpra.to_date(?, ?)", "15.03.2021", "DD.MM.YYYY"), Timestamp.valueOf("2021-03-15 00:00:00"), Timestamp.class);
    check("add_bizdays", a.one("SELECT plvdate.add_bizdays(?, ?)", LocalDate.of(2021, 5, 7), 1), java.sql.Date.valueOf("2021-05-10"), java.sql.Date.class);

    // Strings, padding, templates, the lexer, identifier checks.
    check("rvrs", a.one("SELECT plvstr.rvrs(?)", "abc"), "cba", String.class);
    check("instr", a.one("SELECT instr(?, ?, ?, ?)", "abcabc", "b", 1, 2), 5, Integer.class);
    check("substr", a.one("SELECT zimpra.substr(?, ?, ?)", "abcdef", -3, 2), "de", String.class);
    check("is_prefix", a.one("SELECT plvstr.is_prefix(?, ?)", 1234, 12), true, Boolean.class);
    check("lpad", a.one("SELECT zimpra.lpad(?, ?, ?)", "ab", 5, "*"), "***ab", String.class);
    check("plvsubst", a.one("SELECT plvsubst.string(?, string_to_array(?, ','), ?)", "Hi $1 and $1", "one,two", "$1"),
        "Hi one and two", String.class);
    check("plvlex", a.one("SELECT string_agg(token, '|') FROM plvlex.tokens(?, true, true)", "select a.b from t"),
        "select|a.b|from|t", String.class);
    check("enquote_name", a.one("SELECT dbms_assert.enquote_name(?)", "Mixed"), "\"mixed\"", String.class);
    a.checkError("simple_sql_name", "SELECT dbms_assert.simple_sql_name(?)", "44003", "string is not simple SQL name", "bad name");
    check("follow-up", a.one("SELECT dbms_assert.simple_sql_name(?)", "good"), "good", String.class);
    check("regexp_instr", a.one("SELECT zimpra.regexp_instr(?, ?, ?, ?)", "a1b22c333", "[0-9]+", 1, 3), 7, Integer.class);

    // Bounded strings; a varchar2 array is read through getArray.
    a.once("CREATE TEMP TABLE IF NOT EXISTS jdbc_v2 (v varchar2(5), n nvarchar2(3))");
    a.once("TRUNCATE jdbc_v2");
    a.once("INSERT INTO jdbc_v2 VALUES (?, ?)", "abc", "äöü");
    // The driver knows no varchar2 type: getObject gives a PGobject, getString the text.
    Object v2 = a.one("SELECT v FROM jdbc_v2");
    check("varchar2 column", v2 instanceof org.postgresql.util.PGobject o ? o.getType() + ":" + o.getValue() : v2, "varchar2:abc");
    try (PreparedStatement p = a.c.prepareStatement("SELECT n FROM jdbc_v2"); ResultSet r = p.executeQuery()) {
      r.next();
      check("nvarchar2 getString", r.getString(1), "äöü", String.class);
    }
    a.checkError("varchar2 too long", "INSERT INTO jdbc_v2 (v) VALUES (?)", "22023",
        "input value length is 6; too long for type varchar2(5)", "äöü");
    // A varchar2 array's elements are PGobjects too; cast to text[] for Strings.
    try (PreparedStatement p = a.c.prepareStatement("SELECT ?::varchar2[], ?::varchar2[]::text[]")) {
      p.setArray(1, a.c.createArrayOf("text", new String[] {"a", "b c"}));
      p.setArray(2, a.c.createArrayOf("text", new String[] {"a", "b c"}));
      try (ResultSet r = p.executeQuery()) {
        r.next();
        List<Object> values = new ArrayList<>();
        for (Object e : (Object[]) r.getArray(1).getArray())
          values.add(e instanceof org.postgresql.util.PGobject o ? o.getType() + ":" + o.getValue() : e);
        check("varchar2 array", values, List.of("varchar2:a", "varchar2:b c"));
        check("varchar2 array as text[]", Arrays.asList((String[]) r.getArray(2).getArray()), List.of("a", "b c"));
      }
    }

    // Aggregates, remainder.
    check("listagg", a.one("SELECT listagg(x, ?) FROM unnest(string_to_array(?, ',')) AS x", "-", "a,b"), "a-b", String.class);
    check("median", a.one("SELECT median(x) FROM (VALUES (?), (?), (?)) AS v(x)", 1.0, 5.0, 2.0), 2.0, Double.class);
    check("remainder", a.one("SELECT remainder(?, ?)", 11, 4), -1, Integer.class);
    check("remainder setShort", a.one("SELECT remainder(?, ?)", (short) 11, (short) 4), -1, Integer.class);
    check("remainder BigDecimal", a.one("SELECT remainder(?, ?)", dec("11.5"), dec("4")), dec("-0.5"), BigDecimal.class);

    // Empty-string trigger, identifiers, random numbers, the call stack.
    a.once("CREATE TEMP TABLE IF NOT EXISTS jdbc_trg (v text)");
    a.once("DROP TRIGGER IF EXISTS jdbc_trg_empty ON jdbc_trg");
    a.once("CREATE TRIGGER jdbc_trg_empty BEFORE INSERT ON jdbc_trg FOR EACH ROW EXECUTE FUNCTION replace_empty_strings()");
    a.once("INSERT INTO jdbc_trg VALUES (?)", "");
    check("replace_empty_strings", a.one("SELECT v FROM jdbc_trg"), null);
    a.once("SET zimpra.sys_guid_source = 'gen_random_uuid'");
    check("sys_guid", ((byte[]) a.one("SELECT sys_guid()")).length, 16);
    a.once("SELECT dbms_random.seed(?)", 42);
    Object r1 = a.once("SELECT dbms_random.value()");
    a.once("SELECT dbms_random.seed(?)", 42);
    check("random seeded", a.once("SELECT dbms_random.value()"), r1, Double.class);
    check("get_time", a.one("SELECT dbms_utility.get_time()") instanceof Integer, true);

    // Unit-test assertions.
    check("assert_equals", a.one("SELECT plunit.assert_equals(?, ?)::text", 1.5, 1.5), "");
    check("assert_equals range", a.one("SELECT plunit.assert_equals(?, ?, ?)::text", 1.0, 1.05, 0.1), "");
    a.checkError("assert_true", "SELECT plunit.assert_true(?, ?)", "23514", "jdbc check", false, "jdbc check");

    // Dynamic SQL with bound values, in one transaction.
    a.c.setAutoCommit(false);
    Object cur = a.once("SELECT dbms_sql.open_cursor()");
    check("open_cursor", cur instanceof Integer, true);
    a.once("CALL dbms_sql.parse(?, ?)", cur, "SELECT :a::int + 1 AS n, :b::text AS t, :c::date AS d");
    a.once("SELECT dbms_sql.bind_variable_f(?, 'a', ?)", cur, 41);
    a.once("SELECT dbms_sql.bind_variable_f(?, 'b', ?)", cur, "txt");
    a.once("SELECT dbms_sql.bind_variable_f(?, 'c', ?)", cur, LocalDate.of(2021, 3, 15));
    a.once("CALL dbms_sql.define_column(?, 1, NULL::int)", cur);
    a.once("CALL dbms_sql.define_column(?, 2, NULL::text)", cur);
    a.once("CALL dbms_sql.define_column(?, 3, NULL::date)", cur);
    check("execute", a.once("SELECT dbms_sql.execute(?)", cur), 0L, Long.class);
    check("fetch_rows", a.once("SELECT dbms_sql.fetch_rows(?)", cur), 1, Integer.class);
    check("column_value int", a.one("SELECT dbms_sql.column_value_f(?, 1, NULL::int)", cur), 42, Integer.class);
    check("column_value text", a.one("SELECT dbms_sql.column_value_f(?, 2, NULL::text)", cur), "txt", String.class);
    check("column_value date", a.one("SELECT dbms_sql.column_value_f(?, 3, NULL::date)", cur),
        java.sql.Date.valueOf("2021-03-15"), java.sql.Date.class);
    a.once("CALL dbms_sql.close_cursor(?)", cur);
    a.c.commit();
    a.c.setAutoCommit(true);

    // Files in a registered location.
    String loc = System.getenv("ZIMPRA_CLIENTS_LOCATION"), name = "clients_jdbc_" + binary + ".txt";
    Object f = a.once("SELECT utl_file.fopen(?, ?, 'w')", loc, name);
    check("fopen", f instanceof Integer, true);
    a.once("SELECT utl_file.put_line(?, ?)", f, "first line");
    check("fclose", a.once("SELECT utl_file.fclose(?)", f), null);
    f = a.once("SELECT utl_file.fopen(?, ?, 'r')", loc, name);
    check("get_line", a.once("SELECT utl_file.get_line(?)", f), "first line", String.class);
    a.checkError("read past end", "SELECT utl_file.get_line(?)", "P0002", "no data found", f);
    a.once("SELECT utl_file.fclose_all()");
    a.once("SELECT utl_file.fremove(?, ?)", loc, name);

    // The output buffer: read back, and sent to the client as warnings.
    a.once("SELECT dbms_output.enable()");
    a.once("SELECT dbms_output.put_line(?)", "buffered");
    check("get_line", a.once("SELECT line || '/' || status FROM dbms_output.get_line()"), "buffered/0", String.class);
    a.once("SELECT dbms_output.serveroutput(true)");
    try (PreparedStatement p = a.c.prepareStatement("SELECT dbms_output.put_line(?)")) {
      p.setString(1, "to the client");
      p.execute();
      SQLWarning w = p.getWarnings();
      check("warning", w == null ? null : w.getMessage(), "to the client", String.class);
      check("warning sqlstate", w == null ? "none" : w.getSQLState(), null);
      check("one warning", w == null ? null : w.getNextWarning(), null);
    }
    a.once("SELECT dbms_output.serveroutput(false)");

    // Pipes: typed setters give typed items; setDate and setTimestamp send untyped values, which
    // are cast to the item type they should be.
    String pipe = "clients_jdbc_" + binary;
    Object[] items = {7, 9007199254740993L, 0.1 + 0.2, 0.5f, dec("12.50"), "text ä", true,
        LocalDate.of(2024, 2, 29), LocalDateTime.of(2024, 2, 29, 12, 34, 56, 789000000), new byte[] {0, (byte) 255}, (short) 3};
    for (Object v : items) a.once("SELECT dbms_pipe.pack_message(?)", v);
    a.once("SELECT dbms_pipe.pack_message(?::date)", java.sql.Date.valueOf("2024-03-01"));
    a.once("SELECT dbms_pipe.pack_message(?::timestamp)", Timestamp.valueOf("2024-03-01 08:00:00"));
    check("send", a.once("SELECT dbms_pipe.send_message(?, ?)", pipe, 0), 0, Integer.class);
    check("receive", b.once("SELECT dbms_pipe.receive_message(?, ?)", pipe, 5), 0, Integer.class);
    check("next_item_type", b.once("SELECT dbms_pipe.next_item_type()"), 9, Integer.class);
    check("unpack int", b.once("SELECT dbms_pipe.unpack_message_number()"), dec("7"), BigDecimal.class);
    check("unpack long", b.once("SELECT dbms_pipe.unpack_message_number()"), dec("9007199254740993"), BigDecimal.class);
    check("unpack double", ((BigDecimal) b.once("SELECT dbms_pipe.unpack_message_number()")).doubleValue(), 0.1 + 0.2, Double.class);
    check("unpack float", b.once("SELECT dbms_pipe.unpack_message_number()"), dec("0.5"), BigDecimal.class);
    check("unpack BigDecimal", b.once("SELECT dbms_pipe.unpack_message_number()"), dec("12.50"), BigDecimal.class);
    check("unpack String", b.once("SELECT dbms_pipe.unpack_message_text()"), "text ä", String.class);
    check("unpack boolean", b.once("SELECT dbms_pipe.unpack_message_text()"), "true", String.class);
    check("unpack LocalDate", b.once("SELECT dbms_pipe.unpack_message_date()"), java.sql.Date.valueOf("2024-02-29"), java.sql.Date.class);
    check("unpack LocalDateTime", b.once("SELECT dbms_pipe.unpack_message_timestamp()"),
        Timestamp.valueOf("2024-02-29 12:34:56.789"), Timestamp.class);
    check("unpack bytes", b.once("SELECT dbms_pipe.unpack_message_bytea()"), new byte[] {0, (byte) 255}, byte[].class);
    check("unpack short", b.once("SELECT dbms_pipe.unpack_message_number()"), dec("3"), BigDecimal.class);
    check("unpack setDate", b.once("SELECT dbms_pipe.unpack_message_date()"), java.sql.Date.valueOf("2024-03-01"), java.sql.Date.class);
    check("unpack setTimestamp", b.once("SELECT dbms_pipe.unpack_message_timestamp()"),
        Timestamp.valueOf("2024-03-01 08:00:00"), Timestamp.class);
    check("none left", b.once("SELECT dbms_pipe.next_item_type()"), 0, Integer.class);
    // Uncast, setDate packs a text item, which the date reader refuses.
    a.once("SELECT dbms_pipe.pack_message(?)", java.sql.Date.valueOf("2024-03-01"));
    a.once("SELECT dbms_pipe.send_message(?, ?)", pipe, 0);
    b.once("SELECT dbms_pipe.receive_message(?, ?)", pipe, 5);
    b.checkError("wrong reader", "SELECT dbms_pipe.unpack_message_date()", "42804", "datatype mismatch");
    check("right reader", b.once("SELECT dbms_pipe.next_item_type()"), 11, Integer.class);
    b.once("SELECT dbms_pipe.reset_buffer()");

    // Alerts: registered in one session, signalled at the other's commit.
    String alert = "clients_alert_jdbc_" + binary;
    b.once("SELECT dbms_alert.register(?)", alert);
    a.once("SELECT dbms_alert.signal(?, ?)", alert, "ready");
    check("waitone", b.once("SELECT message || '/' || status FROM dbms_alert.waitone(?, ?)", alert, 5), "ready/0", String.class);
    check("waitone timeout", b.once("SELECT coalesce(message, '-') || '/' || status FROM dbms_alert.waitone(?, ?)", alert, 0),
        "-/1", String.class);
    b.once("SELECT dbms_alert.removeall()");

    a.c.close();
    b.c.close();
    for (String s : failures) System.out.println("FAIL " + s);
    System.out.println("jdbc (binary transfer " + binary + "): " + passed + " passed, " + failures.size() + " failed");
    System.exit(failures.isEmpty() ? 0 : 1);
  }
}
