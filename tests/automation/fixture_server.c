/* A test-only automation server for "OnvarCOM.ApiObject". Each test picks
 * how it answers through the environment, which only this library reads:
 *
 *   BRACKENWOLD_FIXTURE_BEHAVIOUR  what GetProperty does (see below)
 *   BRACKENWOLD_FIXTURE_VALUE      the text the "string" behaviour returns
 *
 * It insists on the call the mail directory lookup must make: the
 * identifier, the method name, one argument with the property's name. Any
 * other call fails with an exception that names it, so the test shows it.
 * Every string and object it hands out is heap memory, so a client that
 * forgets to give one back shows up as a leak under the sanitizers. */
#include <stdlib.h>
#include <string.h>

#include "brackenwold/automation_server.h"

#define GET_PROPERTY_ID 7

struct brackenwold_object {
  int calls;
};

static const char* Behaviour(void) {
  const char* behaviour = getenv("BRACKENWOLD_FIXTURE_BEHAVIOUR");
  return behaviour != NULL ? behaviour : "string";
}

static int Is(const char* behaviour) {
  return strcmp(Behaviour(), behaviour) == 0;
}

static char* Copy(const char* text) {
  char* copy = malloc(strlen(text) + 1);
  if (copy != NULL) strcpy(copy, text);
  return copy;
}

static brackenwold_result Raise(brackenwold_exception* exception,
                                brackenwold_result code,
                                const char* description) {
  exception->code = code;
  exception->description = description != NULL ? Copy(description) : NULL;
  return BRACKENWOLD_E_EXCEPTION;
}

static brackenwold_result Create(const char* prog_id,
                                 brackenwold_object** object) {
  if (strcmp(prog_id, "OnvarCOM.ApiObject") != 0) return BRACKENWOLD_E_FAIL;
  if (Is("create-fails")) return (brackenwold_result)0x80004002u;
  *object = calloc(1, sizeof(brackenwold_object));
  return *object != NULL ? BRACKENWOLD_S_OK : BRACKENWOLD_E_FAIL;
}

static brackenwold_result GetIdOfName(brackenwold_object* object,
                                      const char* name, int32_t* id) {
  (void)object;
  if (Is("unknown-method") || strcmp(name, "GetProperty") != 0) {
    return BRACKENWOLD_E_UNKNOWN_NAME;
  }
  *id = GET_PROPERTY_ID;
  return BRACKENWOLD_S_OK;
}

static brackenwold_result GetProperty(brackenwold_value* result,
                                      brackenwold_exception* exception) {
  if (Is("string")) {
    const char* value = getenv("BRACKENWOLD_FIXTURE_VALUE");
    result->type = BRACKENWOLD_VALUE_STRING;
    result->string = Copy(value != NULL ? value : "");
  } else if (Is("empty")) {
    result->type = BRACKENWOLD_VALUE_EMPTY;
  } else if (Is("null")) {
    result->type = BRACKENWOLD_VALUE_NULL;
  } else if (Is("integer")) {
    result->type = BRACKENWOLD_VALUE_INTEGER;
    result->integer = 42;
  } else if (Is("real")) {
    result->type = BRACKENWOLD_VALUE_REAL;
    result->real = 2.5;
  } else if (Is("boolean")) {
    result->type = BRACKENWOLD_VALUE_BOOLEAN;
    result->boolean = 1;
  } else if (Is("date")) {
    result->type = BRACKENWOLD_VALUE_DATE;
    result->real = 45352.75; /* 2024-03-01 18:00 */
  } else if (Is("exception")) {
    return Raise(exception, BRACKENWOLD_E_FAIL, "The mail store is offline. ");
  } else if (Is("exception-with-control-characters")) {
    return Raise(exception, BRACKENWOLD_E_FAIL, "Store locked...\t\r\n. \x7f");
  } else if (Is("exception-without-description")) {
    return Raise(exception, BRACKENWOLD_E_FAIL, NULL);
  } else if (Is("failing-code")) {
    return (brackenwold_result)0x80041234u;
  } else if (Is("unknown-type")) {
    result->type = 99;
    result->string = Copy("a string the client must give back");
  } else {
    return Raise(exception, BRACKENWOLD_E_FAIL, "unknown fixture behaviour");
  }
  return BRACKENWOLD_S_OK;
}

static brackenwold_result Invoke(brackenwold_object* object, int32_t id,
                                 const char* const* arguments,
                                 size_t argument_count,
                                 brackenwold_value* result,
                                 brackenwold_exception* exception) {
  ++object->calls;
  if (id != GET_PROPERTY_ID) {
    return Raise(exception, BRACKENWOLD_E_FAIL, "unexpected member id");
  }
  if (argument_count != 1 ||
      strcmp(arguments[0], "C_System_Storage_Dir_MailPath") != 0) {
    return Raise(exception, BRACKENWOLD_E_FAIL, "unexpected arguments");
  }
  if (object->calls != 1) {
    return Raise(exception, BRACKENWOLD_E_FAIL, "asked more than once");
  }
  return GetProperty(result, exception);
}

static void Release(brackenwold_object* object) { free(object); }

static void FreeString(char* text) { free(text); }

const brackenwold_automation_server* brackenwold_automation_server_v1(void) {
  static brackenwold_automation_server server = {
      BRACKENWOLD_AUTOMATION_ABI_VERSION,
      sizeof(brackenwold_automation_server),
      Create,
      GetIdOfName,
      Invoke,
      Release,
      FreeString};
  if (Is("other-interface-version")) server.abi_version = 2;
  return &server;
}
