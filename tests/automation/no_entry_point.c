/* A shared library that is not an automation server: it exports no entry
 * point, as a registration that names the wrong library would find. */
int brackenwold_fixture_not_a_server(void) { return 0; }
