-- The database that the dump, restore and upgrade round trips carry: zimpra's types in columns
-- (and in a domain and an array), views and a materialized view over its functions, index
-- expressions, the empty-string trigger, a sys_guid default and check constraints. Created by
-- its owner, an ordinary role, after an administrator created the extension in the database
-- (and the owner "uuid-ossp", which sys_guid uses).
\set ON_ERROR_STOP 1
SET search_path = "$user", public, zimpra;

CREATE DOMAIN account_code AS varchar2(8) CHECK (VALUE = upper(VALUE));

CREATE TABLE accounts (
  guid bytea DEFAULT sys_guid() PRIMARY KEY,
  code account_code NOT NULL UNIQUE,
  name varchar2(40) NOT NULL,
  nickname nvarchar2(10),
  kind integer NOT NULL,
  balance numeric(12, 2) CHECK (nvl(balance, 0) >= 0),
  opened date NOT NULL,
  tags varchar2(12)[],
  CONSTRAINT name_not_blank CHECK (length(plvstr.rvrs(name::text)) > 0)
);
CREATE TRIGGER accounts_empty_strings BEFORE INSERT OR UPDATE ON accounts
  FOR EACH ROW EXECUTE FUNCTION replace_empty_strings();
CREATE INDEX accounts_shown ON accounts ((nvl(nickname::text, name::text)));
CREATE INDEX accounts_month ON accounts ((trunc(opened, 'MM')));
CREATE INDEX accounts_big ON accounts (kind) WHERE zimpra.greatest(balance, 0) > 100;

INSERT INTO accounts (guid, code, name, nickname, kind, balance, opened, tags) VALUES
  ('\x00112233445566778899aabbccddeeff', 'AC1', 'Alpha Company', 'alpha', 1, 120.50, '2024-01-31', '{a,b}'),
  ('\x0f0e0d0c0b0a09080706050403020100', 'AC2', 'Žluťoučký kůň', '', 2, NULL, '2024-02-29', NULL),
  ('\xffffffffffffffffffffffffffffffff', 'AC3', 'Gamma', 'γάμμα', 3, 0, '2023-12-15', '{}');
-- The default and the trigger at work: a generated guid, the empty nickname stored as NULL.
INSERT INTO accounts (code, name, nickname, kind, balance, opened)
  VALUES ('AC4', 'Delta', '', 2, 5, '2024-03-01');

CREATE VIEW account_view AS
  SELECT code, nvl(nickname::text, name::text) AS shown,
         decode(kind, 1, 'one', 2, 'two', 'many') AS kind_name,
         zimpra.greatest(nvl(balance, 0), 10) AS floor_balance,
         add_months(opened, 1) AS next_month, last_day(opened) AS month_end
  FROM accounts;

CREATE MATERIALIZED VIEW kinds AS
  SELECT kind, listagg(code::text, ',' ORDER BY code) AS codes, median(balance::float8) AS middle
  FROM accounts GROUP BY kind;
