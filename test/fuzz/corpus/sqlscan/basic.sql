select a.b, $$x$$, E'\x41' from t -- c
/* /* */ */ "q""q" b'1' 1.5e+3 @-+