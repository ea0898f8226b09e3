-- A database as a user has it before an update of the extension: zimpra's types in columns (in
-- a domain and in arrays), views and a materialized view over its aggregates and conversions,
-- index expressions, the empty-string triggers, a sys_guid default, a function of the user's,
-- a registered directory and pipes with queued messages. Made by its owner, an ordinary role,
-- in a schema of its own after an administrator created the extension (and "uuid-ossp", which
-- sys_guid uses). Written for the oldest release's declarations: every later one must keep it.
\set ON_ERROR_STOP 1
SET search_path = upgrade_fixture, public, zimpra;

CREATE DOMAIN account_code AS varchar2(8) CHECK (VALUE = upper(VALUE));

CREATE TABLE accounts (
  guid bytea DEFAULT sys_guid() PRIMARY KEY,
  code account_code NOT NULL UNIQUE,
  name varchar2(40) NOT NULL,
  nickname nvarchar2(10),
  kind integer NOT NULL,
  balance numeric(12, 2) CHECK (nvl(balance, 0) >= 0),
  rate double precision,
  weight real,
  opened date NOT NULL,
  tags varchar2(12)[],
  aliases nvarchar2(6)[],
  CONSTRAINT name_not_blank CHECK (length(plvstr.rvrs(name::text)) > 0)
);
CREATE TRIGGER accounts_empty_strings BEFORE INSERT OR UPDATE ON accounts
  FOR EACH ROW EXECUTE FUNCTION replace_empty_strings();
CREATE INDEX accounts_shown ON accounts ((nvl(nickname::text, name::text)));
CREATE INDEX accounts_month ON accounts ((trunc(opened, 'MM')));
CREATE INDEX accounts_big ON accounts (kind) WHERE zimpra.greatest(balance, 0) > 100;
CREATE INDEX accounts_name ON accounts (name);

CREATE TABLE notes (
  id integer PRIMARY KEY,
  body varchar2(20),
  lang nvarchar2(5)
);
CREATE TRIGGER notes_null_strings BEFORE INSERT OR UPDATE ON notes
  FOR EACH ROW EXECUTE FUNCTION replace_null_strings();

INSERT INTO accounts (guid, code, name, nickname, kind, balance, rate, weight, opened, tags, aliases) VALUES
  ('\x00112233445566778899aabbccddeeff', 'AC1', 'Alpha Company', 'alpha', 1, 120.50, 0.25, 1.5, '2024-01-31', '{a,b}', '{α,β}'),
  ('\x0f0e0d0c0b0a09080706050403020100', 'AC2', 'Žluťoučký kůň', '', 2, NULL, 1.125, 2.5, '2024-02-29', NULL, '{kůň}'),
  ('\xffffffffffffffffffffffffffffffff', 'AC3', 'Gamma', 'γάμμα', 3, 0, NULL, NULL, '2023-12-15', '{}', NULL);
-- The default and the trigger at work: a generated guid, the empty nickname stored as NULL.
INSERT INTO accounts (code, name, nickname, kind, balance, rate, weight, opened)
  VALUES ('AC4', 'Delta', '', 2, 5, 3.5, 0.5, '2024-03-01');
INSERT INTO notes VALUES (1, NULL, 'cs'), (2, 'plain', NULL);

CREATE VIEW account_view AS
  SELECT code, nvl(nickname::text, name::text) AS shown,
         decode(kind, 1, 'one', 2, 'two', 'many') AS kind_name,
         nvl2(nickname, 'has', 'none') AS has_nickname,
         zimpra.greatest(nvl(balance, 0), 10) AS floor_balance,
         add_months(opened, 1) AS next_month, last_day(opened) AS month_end,
         zimpra.to_char(balance) AS balance_text, to_number('12.50') + kind AS number_sum,
         lpad(name::text, 16, '*') AS padded, plvstr.rvrs(code::text) AS reversed,
         (tags::text[])[1] AS first_tag, dump(code::text) AS code_dump
  FROM accounts;

CREATE VIEW totals AS
  SELECT kind, listagg(code::text, ',' ORDER BY code) AS codes, listagg(code::text) AS joined,
         wm_concat(code::text) AS commas, median(rate) AS middle_rate,
         median(weight) AS middle_weight, count(*) AS n
  FROM accounts GROUP BY kind;

CREATE VIEW overall AS
  SELECT listagg(name::text, '; ' ORDER BY code) AS names, median(balance::float8) AS middle,
         median(weight) AS middle_weight
  FROM accounts;

CREATE MATERIALIZED VIEW kinds AS
  SELECT kind, listagg(code::text, ',' ORDER BY code) AS codes, median(balance::float8) AS middle
  FROM accounts GROUP BY kind;

-- A function of the user's over the extension's (its body is resolved at each call).
CREATE FUNCTION account_label(c text) RETURNS text LANGUAGE plpgsql STABLE AS $$
BEGIN
  RETURN (SELECT decode(kind, 1, 'first', 'other') || ':' || nvl(nickname::text, '-')
          FROM accounts WHERE code = c);
END
$$;
