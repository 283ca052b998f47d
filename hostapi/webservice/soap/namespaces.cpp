// The namespace table of every call context (the engine looks it up by name): the SOAP 1.1
// envelope and encoding, XML Schema instance and XML Schema of 2001 (each also accepted in the
// forms of other years), and "urn:zmut5X" for the service's own types.
#include "soapH.h"
#include "zmut5Xapi.nsmap"
