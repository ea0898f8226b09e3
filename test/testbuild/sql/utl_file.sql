-- utl_file: zimpra.umask stored with ALTER ROLE, checked when that role logs in (a login as
-- another role, which the test cluster's trust authentication allows).
SELECT current_user AS admin \gset
CREATE ROLE regress_utl_file_user;
-- A value stored with ALTER ROLE is checked at login against the role that logs in.
ALTER ROLE regress_utl_file_user LOGIN;
ALTER ROLE regress_utl_file_user SET zimpra.umask = '0000';
\c - regress_utl_file_user
SHOW zimpra.umask;
\c - :admin
GRANT zimpra_set_umask TO regress_utl_file_user;
\c - regress_utl_file_user
SHOW zimpra.umask;
\c - :admin
DROP ROLE regress_utl_file_user;
