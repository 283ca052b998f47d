#!/usr/bin/perl
# A second, independent SOAP implementation for the web-service library's interop test: Perl's
# SOAP::Lite decodes each request of the library and answers it with a response it encodes itself.
# The answers are computed from what it decoded, so the library's test sees whether both sides
# read each other right. Prints its port on the first line, then serves until it is killed.
use strict;
use warnings;
use HTTP::Daemon;
use HTTP::Response;
use SOAP::Lite;

# The service's own types (the object codes) are read as their text.
package Zmut5Deserializer;
our @ISA = ('SOAP::Deserializer');
sub typecast { my ($self, $value) = @_; return $value; }
package main;

my $daemon = HTTP::Daemon->new(LocalAddr => '127.0.0.1', LocalPort => 0, ReuseAddr => 1) or die "listen: $!";
$| = 1;
print $daemon->sockport, "\n";

my $handle = 0;

sub typed { my ($name, $type, $value) = @_; return SOAP::Data->name($name)->type($type)->value($value); }

sub fault {
    my ($code, $text) = @_;
    return SOAP::Serializer->new->fault($code, $text);
}

sub answer {
    my ($element, @children) = @_;
    my $s = SOAP::Serializer->new;
    $s->register_ns('urn:zmut5X', 'zmut5api');
    # Data reached twice is written in full at its first place with an id, and referred to by
    # href at the later ones.
    $s->multirefinplace(1);
    return $s->envelope(method => SOAP::Data->name("zmut5api:$element"), @children);
}

sub tsrp {
    my ($an, $tp) = @_;
    return SOAP::Data->name('item' => \SOAP::Data->value(typed('an', 'xsd:int', $an), typed('tp', 'xsd:double', $tp)))
        ->type('zmut5api:TSRPX');
}

my %operations = (
    ZmuT5Open => sub {
        my ($p) = @_;
        $handle = length($p->{DeviceFileName}) * 1000 + 1;
        return answer('doZmut5OpenResult',
            SOAP::Data->name('result' => \SOAP::Data->value(typed('hndl', 'xsd:long', $handle), typed('result', 'xsd:int', 0)))
                ->type('zmut5api:ResultZmut5Open'));
    },
    ZmuT5Close => sub {
        my ($p) = @_;
        return answer('ZmuT5CloseResponse', typed('result', 'xsd:int', $p->{hndl} == $handle ? 0 : 99));
    },
    rdintobject => sub {
        my ($p) = @_;
        return answer('rdintobjectResponse', typed('val', 'xsd:int', ($p->{object} eq 'exERRORREG' ? 1000 : 0) + $p->{an}));
    },
    rddblobject => sub {
        my ($p) = @_;
        return answer('rddblobjectResponse', typed('val', 'xsd:double', $p->{an} / 4));
    },
    writeBuffer => sub {
        my ($p, $som) = @_;
        require MIME::Base64;
        my $raw = MIME::Base64::decode_base64($som->dataof('//writeBuffer/buffer')->value);
        return answer('writeBufferResponse', typed('result', 'xsd:int', length($raw) * 100 + ($raw eq 'TASK1.TSK' ? 1 : 0)));
    },
    fAs => sub {
        my ($p) = @_;
        my $axes = join(',', @{ $p->{asx} });
        return fault('Server', "function=$p->{function} asx=$axes") unless $axes eq '4,5,6' && $p->{function} eq 'exCL';
        return answer('NoResponse');
    },
    InitZmuSystem => sub {
        my ($p) = @_;
        # For "SHARED.DAT" the records are also a member of another name written before "tsrp":
        # SOAP::Lite writes the array there with an id, and "tsrp" refers to it by href.
        my $items = [tsrp(0, 1.5), tsrp(1, -2.25)];
        my @shared = $p->{SystemFileName} eq 'SHARED.DAT' ? (SOAP::Data->name('tsrpCopy' => $items)) : ();
        return answer('doInitZmuSystemResponse',
            SOAP::Data->name('result' => \SOAP::Data->value(
                @shared, SOAP::Data->name('tsrp' => $items),
                SOAP::Data->name('rosi' => \SOAP::Data->value(typed('revision', 'xsd:string', $p->{SystemFileName}),
                                                             typed('NumberAxis', 'xsd:int', 2)))->type('zmut5api:ROSIX'),
                typed('BoardType', 'xsd:int', 3), typed('result', 'xsd:int', 0)))->type('zmut5api:ResultInitZmuSystem'));
    },
    rdbitobject => sub { return fault('Client', 'no such bit'); },
    fopenX => sub {
        my ($p) = @_;
        return answer('fopenXResponse', typed('result', 'xsd:long', ord($p->{filename}) * 1000 + length($p->{filename})));
    },
);

while (my $connection = $daemon->accept) {
    while (my $request = $connection->get_request) {
        my $som = Zmut5Deserializer->new->deserialize($request->content);
        my $body = $som->body;
        my ($name) = keys %$body;
        my $params = $body->{$name};
        my $operation = $operations{$name};
        my $xml = $operation ? $operation->($params, $som) : fault('Client', "unknown operation $name");
        my $status = $xml =~ /Fault>/ ? 500 : 200;
        $connection->send_response(HTTP::Response->new($status, 'OK', ['Content-Type' => 'text/xml; charset=utf-8'], $xml));
    }
    $connection->close;
}
