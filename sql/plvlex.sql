-- The SQL lexer as a table of tokens.
CREATE SCHEMA plvlex;
GRANT USAGE ON SCHEMA plvlex TO PUBLIC;
COMMENT ON SCHEMA plvlex IS 'Lexical analysis of SQL text';

CREATE FUNCTION plvlex.tokens(str text, skip_spaces boolean, qualified_names boolean,
                              OUT start_pos int, OUT token text, OUT keycode int, OUT class text,
                              OUT separator text, OUT mod text)
RETURNS SETOF record
AS 'MODULE_PATHNAME', 'plvlex_tokens'
LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION plvlex.tokens(text, boolean, boolean)
  IS 'The tokens of an SQL text: position, text, keyword code, class, dollar-quote delimiter, how it was written';
