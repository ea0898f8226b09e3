-- 1.0 made the roles zimpra_set_umask and zimpra_pipe_admin whenever none of that name existed,
-- whoever had made one first. The update refuses such a role as the install script does.
DO $$
BEGIN
  IF NOT EXISTS (SELECT FROM pg_catalog.pg_roles WHERE rolname = 'zimpra_set_umask') THEN
    CREATE ROLE zimpra_set_umask NOLOGIN;
  -- Roles are the cluster's: one made first by someone else (a role with CREATEROLE, who then
  -- holds ADMIN OPTION on it and may grant it to anyone) is refused, not adopted.
  ELSIF EXISTS (SELECT FROM pg_catalog.pg_roles r
                WHERE r.rolname = 'zimpra_set_umask'
                  AND (r.rolcanlogin
                       OR EXISTS (SELECT FROM pg_catalog.pg_auth_members m
                                  JOIN pg_catalog.pg_roles a ON a.oid = m.member
                                  WHERE m.roleid = r.oid AND m.admin_option AND NOT a.rolsuper))) THEN
    RAISE EXCEPTION 'role "zimpra_set_umask" exists but was not made by this extension'
      USING ERRCODE = 'insufficient_privilege',
            DETAIL = 'It can log in, or a role that is not a superuser holds ADMIN OPTION on it and may grant it to anyone.',
            HINT = 'Drop the role, or make it NOLOGIN and revoke ADMIN OPTION on it from every role that is not a superuser, then try again.';
  END IF;
END
$$;

DO $$
BEGIN
  IF NOT EXISTS (SELECT FROM pg_catalog.pg_roles WHERE rolname = 'zimpra_pipe_admin') THEN
    CREATE ROLE zimpra_pipe_admin NOLOGIN;
  -- Roles are the cluster's: one made first by someone else (a role with CREATEROLE, who then
  -- holds ADMIN OPTION on it and may grant it to anyone) is refused, not adopted.
  ELSIF EXISTS (SELECT FROM pg_catalog.pg_roles r
                WHERE r.rolname = 'zimpra_pipe_admin'
                  AND (r.rolcanlogin
                       OR EXISTS (SELECT FROM pg_catalog.pg_auth_members m
                                  JOIN pg_catalog.pg_roles a ON a.oid = m.member
                                  WHERE m.roleid = r.oid AND m.admin_option AND NOT a.rolsuper))) THEN
    RAISE EXCEPTION 'role "zimpra_pipe_admin" exists but was not made by this extension'
      USING ERRCODE = 'insufficient_privilege',
            DETAIL = 'It can log in, or a role that is not a superuser holds ADMIN OPTION on it and may grant it to anyone.',
            HINT = 'Drop the role, or make it NOLOGIN and revoke ADMIN OPTION on it from every role that is not a superuser, then try again.';
  END IF;
END
$$;
