/*
 * The interface between brackenwold and an in-process automation server on
 * POSIX systems.
 *
 * Linux has no system object services, so brackenwold brings a small
 * automation layer of its own. A program that wants to be reachable by name
 * (the mail server's administration object, for one) ships a shared library
 * that exports one function, BRACKENWOLD_AUTOMATION_ENTRY_POINT, and
 * registers it under a programmatic identifier:
 *
 *   /etc/brackenwold/automation.d/<identifier>.conf
 *
 *     # The mail server's administration object.
 *     library = /opt/mailserver/lib/libmailserver-automation.so
 *
 * The environment variable BRACKENWOLD_AUTOMATION_REGISTRY names another
 * registry folder. brackenwold refuses a registry folder, a registration or
 * a library that a user other than root or the user running brackenwold
 * owns or could change, and a library named by a relative path.
 *
 * Calling convention: the client resolves the entry point, checks
 * abi_version and size, creates one object, resolves method names to ids,
 * invokes methods, and releases the object. Every string is a NUL-terminated
 * narrow string in the locale's character set. Strings the server hands out
 * (in a value or an exception) belong to the client, which gives each one
 * back through free_string exactly once.
 *
 * This header is plain C and may be included from C++.
 */
#ifndef BRACKENWOLD_AUTOMATION_SERVER_H_
#define BRACKENWOLD_AUTOMATION_SERVER_H_

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The version of the interface this header describes. A change that an
 * existing server or client could misread raises it, and renames the entry
 * point with it. */
#define BRACKENWOLD_AUTOMATION_ABI_VERSION 1

/* The one symbol a server library exports. */
#define BRACKENWOLD_AUTOMATION_ENTRY_POINT "brackenwold_automation_server_v1"

/* Result codes have the shape of the Windows object services' codes: zero
 * or positive is success, negative is failure. A server may return any
 * failing code; the client shows the system text it knows for it, or the
 * code in hexadecimal. */
typedef int32_t brackenwold_result;

#define BRACKENWOLD_S_OK ((brackenwold_result)0)
/* get_id_of_name: the object has no member of that name. */
#define BRACKENWOLD_E_UNKNOWN_NAME ((brackenwold_result)0x80020006u)
/* invoke: the method failed; the exception describes why. */
#define BRACKENWOLD_E_EXCEPTION ((brackenwold_result)0x80020009u)
/* invoke: the method takes a different number of arguments. */
#define BRACKENWOLD_E_BAD_PARAM_COUNT ((brackenwold_result)0x8002000Eu)
/* Any call: the server does not implement what was asked. */
#define BRACKENWOLD_E_NOT_IMPLEMENTED ((brackenwold_result)0x80004001u)
/* Any call: a failure without a more precise code. */
#define BRACKENWOLD_E_FAIL ((brackenwold_result)0x80004005u)

typedef enum brackenwold_value_type {
  BRACKENWOLD_VALUE_EMPTY = 0,   /* no value at all */
  BRACKENWOLD_VALUE_NULL = 1,    /* the explicit "no data" value */
  BRACKENWOLD_VALUE_STRING = 2,  /* text; never a null pointer */
  BRACKENWOLD_VALUE_INTEGER = 3, /* a signed 64-bit integer */
  BRACKENWOLD_VALUE_REAL = 4,    /* a double */
  BRACKENWOLD_VALUE_BOOLEAN = 5, /* zero is false, anything else true */
  BRACKENWOLD_VALUE_DATE = 6     /* days since 1899-12-30 in `real` */
} brackenwold_value_type;

/* A method's result. Dates follow the automation convention: the whole part
 * counts days from 1899-12-30 (negative before it), the fraction's
 * magnitude is the time of day, so -1.25 is 1899-12-29 06:00. brackenwold
 * shows a date as "YYYY-MM-DD", followed by " HH:MM:SS" when the time of
 * day is not midnight. */
typedef struct brackenwold_value {
  int32_t type; /* a brackenwold_value_type */
  char* string; /* BRACKENWOLD_VALUE_STRING; allocated by the server */
  int64_t integer;
  double real;
  int32_t boolean;
} brackenwold_value;

/* What a method reports when it fails inside the object. The client trims
 * trailing blanks, control characters and periods from the description; an
 * empty description shows the system text for `code`. */
typedef struct brackenwold_exception {
  brackenwold_result code;
  char* description; /* allocated by the server, or null */
} brackenwold_exception;

typedef struct brackenwold_object brackenwold_object;

/* The server's table of functions. The client zeroes every value and
 * exception it passes in and, after each invoke whatever its result, gives
 * every non-null string found in them back through free_string. */
typedef struct brackenwold_automation_server {
  /* BRACKENWOLD_AUTOMATION_ABI_VERSION of the header the server was built
   * with, and sizeof(brackenwold_automation_server) there. */
  uint32_t abi_version;
  uint32_t size;

  /* Creates an object for the programmatic identifier it was registered
   * under, so that one library may serve several. */
  brackenwold_result (*create)(const char* prog_id,
                               brackenwold_object** object);

  /* Resolves a method name to its member id, or answers
   * BRACKENWOLD_E_UNKNOWN_NAME. */
  brackenwold_result (*get_id_of_name)(brackenwold_object* object,
                                       const char* name, int32_t* id);

  /* Calls a method with positional string arguments, first argument first.
   * On success `*result` holds the value; on BRACKENWOLD_E_EXCEPTION
   * `*exception` says what went wrong. */
  brackenwold_result (*invoke)(brackenwold_object* object, int32_t id,
                               const char* const* arguments,
                               size_t argument_count, brackenwold_value* result,
                               brackenwold_exception* exception);

  /* Ends the client's use of an object; called once per created object. */
  void (*release)(brackenwold_object* object);

  /* Frees a string the server handed out. */
  void (*free_string)(char* text);
} brackenwold_automation_server;

/* The entry point's type. The table it returns stays valid while the
 * library is loaded. */
typedef const brackenwold_automation_server* (
    *brackenwold_automation_server_entry)(void);

/* The entry point a server library defines and exports. */
const brackenwold_automation_server* brackenwold_automation_server_v1(void);

#ifdef __cplusplus
}
#endif

#endif /* BRACKENWOLD_AUTOMATION_SERVER_H_ */
