-- Wireshark dissector for Zelvar link captures (zelvar --capture-link, [Link] CaptureTerminals).
--
-- Each record of such a capture (link type USER0) is a pseudo-header written by the server,
-- direction (1 byte: 0 server -> terminal, 1 terminal -> server) and terminal number
-- (4 bytes, big-endian), followed by one frame of the terminal link exactly as it travelled
-- (docs/link-protocol.md): the 12-byte header, the payload and, on a keyed site, the seal.
--
-- Load it with: wireshark -X lua_script:/usr/share/zelvar/wireshark/zelvar.lua capture.pcap
-- (or copy it to the personal Lua plugins folder, ~/.local/lib/wireshark/plugins/).

local zelvar = Proto("zelvar", "Zelvar terminal link")

local directions = { [0] = "server -> terminal", [1] = "terminal -> server" }
local arrows = { [0] = "->", [1] = "<-" }

local types = {
    [1] = "CHALLENGE",
    [2] = "HELLO",
    [3] = "WELCOME",
    [4] = "REFUSE",
    [10] = "COMMAND",
    [11] = "ACK",
    [12] = "NACK",
    [13] = "DATA",
    [20] = "TICKET",
    [21] = "TICKET_RESPONSE",
}

local kinds = { [0] = "send", [1] = "receive" }

local refuse_reasons = {
    [1] = "version",
    [2] = "authentication",
    [3] = "address",
    [4] = "duplicate",
    [5] = "protocol",
    [6] = "not in the roster",
}

-- The names of the command bytes, as the server's traces spell them. A test checks that
-- every name of the server's table is here with its byte.
local commands = {
    [1] = "CMD_ACIONAR_RELE1",
    [2] = "CMD_ACIONAR_RELE2",
    [4] = "CMD_MANTER_RELE1_ACIONADO",
    [5] = "CMD_MANTER_RELE2_ACIONADO",
    [6] = "CMD_DESATIVAR_RELE1",
    [7] = "CMD_DESATIVAR_RELE2",
    [8] = "CMD_ACIONAR_BIP_CURTO",
    [9] = "CMD_ACIONAR_BIP_LONGO",
    [14] = "CMD_ACIONAR_LED_VERDE",
    [15] = "CMD_DESLIGAR_LUZ_VERDE",
    [16] = "CMD_LIBERA_CATRACA_DOIS_SENTIDOS",
    [23] = "CMD_LIBERA_CATRACA_SENTIDO1",
    [24] = "CMD_LIBERA_CATRACA_SENTIDO2",
    [25] = "CMD_ENVIAR_PACOTE_CATRACA_DOIS_SENTIDOS",
    [26] = "CMD_PING_ONLINE",
    [27] = "CMD_ACIONAR_LED_VERMELHO",
    [28] = "CMD_DESLIGAR_LED_VERMELHO",
    [100] = "CMD_CONFIGURACAO",
    [104] = "CMD_MENSAGEM_PADRAO",
    [106] = "CMD_MENSAGENS_PADRAO_ONOFF",
    [107] = "CMD_FORMAS_ENTRADA",
    [109] = "CMD_ENVIAR_MSG_IMPRESSORA_00",
    [110] = "CMD_ENVIAR_LISTA_ACESSO",
    [111] = "CMD_ENVIAR_LISTA_HORARIO",
    [114] = "CMD_CONFIGURACAO_MUDANCA_ON_OFF",
    [115] = "CMD_ENVIAR_LISTA_ACESSO_VARIAVEL",
    [117] = "CMD_ENVIAR_HORARIOS_SEGUNDOS",
    [120] = "CMD_ENVIAR_REQUISICAO_BIO",
    [121] = "CMD_INCLUIR_DIGITAL",
    [124] = "CMD_ENVIAR_LISTA_SEM_DIGITAL",
    [127] = "CMD_ENVIAR_MSG_IMPRESSORA_FF",
    [129] = "CMD_ENVIAR_LISTA_SEM_DIGITAL_VEXA_ACESSO",
    [131] = "CMD_INCLUIR_DIGITAL_NAO_EMULADO",
    [134] = "CMD_MENSAGENS_APRESENTACAO_EVENTOS_MUDANCA",
    [136] = "CMD_ENVIAR_LISTA_VEXA_ACESSO",
    [140] = "CMD_ENVIAR_REQUISICAO_BIO6xx",
    [200] = "CMD_SOLICITAR_CONFIGURACOES",
    [208] = "CMD_STATUS_SENSOR",
    [217] = "CMD_RECEBER_HORARIOS_SEGUNDOS",
    [218] = "CMD_SOLICITAR_INFORMACOES",
    [220] = "CMD_RECEBER_REQUISICAO_BIO",
    [221] = "CMD_SOLICITAR_DIGITAL_EMULADO",
    [222] = "CMD_SOLICITAR_LISTA_DIGITAL",
    [223] = "CMD_POLLING_EVENTOS",
    [231] = "CMD_SOLICITAR_DIGITAL_NAO_EMULADO",
    [235] = "CMD_RECEBER_QUANTIDADE_BILHETES_OFF",
    [240] = "CMD_RECEBER_REQUISICAO_BIO6xx",
    [250] = "CMD_RECEBER_VERSAO_FIRMWARE",
}

local SEAL_SIZE = 24
local HEADER_SIZE = 12

local f = zelvar.fields
f.direction = ProtoField.uint8("zelvar.direction", "Direction", base.DEC, directions)
f.terminal = ProtoField.int32("zelvar.terminal", "Terminal", base.DEC)
f.magic = ProtoField.bytes("zelvar.magic", "Magic")
f.version = ProtoField.uint8("zelvar.version", "Version", base.DEC)
f.type = ProtoField.uint8("zelvar.type", "Type", base.DEC, types)
f.seq = ProtoField.uint32("zelvar.seq", "Sequence", base.DEC)
f.length = ProtoField.uint32("zelvar.length", "Payload length", base.DEC)
f.kind = ProtoField.uint8("zelvar.kind", "Kind", base.DEC, kinds)
f.command = ProtoField.uint8("zelvar.command", "Command", base.DEC, commands)
f.packet = ProtoField.uint8("zelvar.packet", "Packet number", base.DEC)
f.reply_size = ProtoField.uint32("zelvar.reply_size", "Expected reply size", base.DEC)
f.data = ProtoField.bytes("zelvar.data", "Data")
f.wants_answer = ProtoField.uint8("zelvar.wants_answer", "Wants answer", base.DEC)
f.ticket = ProtoField.bytes("zelvar.ticket", "Ticket")
f.answer = ProtoField.uint8("zelvar.answer", "Answer", base.DEC)
f.nonce = ProtoField.bytes("zelvar.nonce", "Nonce")
f.number = ProtoField.int32("zelvar.number", "Terminal number", base.DEC)
f.proof_length = ProtoField.uint8("zelvar.proof_length", "Proof length", base.DEC)
f.proof = ProtoField.bytes("zelvar.proof", "Proof")
f.reason = ProtoField.uint8("zelvar.reason", "Reason", base.DEC, refuse_reasons)
f.reason_text = ProtoField.string("zelvar.reason_text", "Reason text")
f.counter = ProtoField.uint64("zelvar.seal.counter", "Seal counter", base.DEC)
f.tag = ProtoField.bytes("zelvar.seal.tag", "Seal tag")

-- Whether a terminal's session seals its frames, from the WELCOME seen (it carries the
-- server's proof only on a keyed site). Decided on the first pass, kept per packet.
local keyed = {}
local sealed_at = {}

local function is_sealed(pinfo, terminal, version, type)
    if sealed_at[pinfo.number] ~= nil then return sealed_at[pinfo.number] end
    local sealed = false
    if version >= 2 and type >= 10 then
        -- Without the WELCOME in the capture, a version 2 session is taken as keyed: every
        -- new site has a key.
        if keyed[terminal] == nil then sealed = true else sealed = keyed[terminal] end
    end
    if not pinfo.visited then sealed_at[pinfo.number] = sealed end
    return sealed
end

local function command_text(byte)
    return string.format("cmd %d %s", byte, commands[byte] or "?")
end

function zelvar.init()
    keyed = {}
    sealed_at = {}
end

function zelvar.dissector(tvb, pinfo, tree)
    if tvb:len() < 5 + HEADER_SIZE then return 0 end
    pinfo.cols.protocol = "ZELVAR"
    local direction = tvb(0, 1):uint()
    local terminal = tvb(1, 4):int()
    local t = tree:add(zelvar, tvb(), "Zelvar terminal link")
    t:add(f.direction, tvb(0, 1))
    t:add(f.terminal, tvb(1, 4))

    local frame = tvb(5)
    local version = frame(2, 1):uint()
    local type = frame(3, 1):uint()
    local seq = frame(4, 4):uint()
    local length = frame(8, 4):uint()
    t:add(f.magic, frame(0, 2))
    t:add(f.version, frame(2, 1))
    t:add(f.type, frame(3, 1))
    t:add(f.seq, frame(4, 4))
    t:add(f.length, frame(8, 4))

    local available = frame:len() - HEADER_SIZE
    if length > available then length = available end
    local sealed = is_sealed(pinfo, terminal, version, type) and length >= SEAL_SIZE
    local n = sealed and length - SEAL_SIZE or length
    local info = string.format("Vexa %d %s %s #%d", terminal, arrows[direction] or "?",
                               types[type] or "?", seq)

    if n > 0 or type == 3 then
        local p = n > 0 and frame(HEADER_SIZE, n) or nil
        if type == 10 and n >= 7 then
            local byte = p(1, 1):uint()
            t:add(f.kind, p(0, 1))
            t:add(f.command, p(1, 1))
            t:add(f.packet, p(2, 1))
            t:add(f.reply_size, p(3, 4))
            if n > 7 then t:add(f.data, p(7, n - 7)) end
            local kind = p(0, 1):uint()
            info = info .. " " .. command_text(byte) .. " " .. (kinds[kind] or "?")
            if kind == 0 then
                info = info .. " pkt " .. p(2, 1):uint()
            else
                info = info .. " " .. p(3, 4):uint()
            end
            info = info .. " len " .. (n - 7)
        elseif (type == 11 or type == 12 or type == 13) and n >= 1 then
            t:add(f.command, p(0, 1))
            if n > 1 then t:add(f.data, p(1, n - 1)) end
            info = info .. " " .. command_text(p(0, 1):uint()) .. " len " .. (n - 1)
        elseif type == 20 and n >= 1 then
            t:add(f.wants_answer, p(0, 1))
            if n > 1 then t:add(f.ticket, p(1, n - 1)) end
            if p(0, 1):uint() ~= 0 then info = info .. " answer" end
            info = info .. " len " .. (n - 1)
        elseif type == 21 and n >= 1 then
            t:add(f.answer, p(0, 1))
            info = info .. " answer " .. p(0, 1):uint()
        elseif type == 1 and n > 0 then
            t:add(f.nonce, p)
        elseif type == 2 and n >= 5 then
            local proof = p(4, 1):uint()
            t:add(f.number, p(0, 4))
            t:add(f.proof_length, p(4, 1))
            if proof > 0 and n >= 5 + proof then t:add(f.proof, p(5, proof)) end
            if n >= 5 + proof + 16 then t:add(f.nonce, p(5 + proof, 16)) end
            info = info .. " number " .. p(0, 4):int() .. (proof > 0 and " with proof" or "")
        elseif type == 3 then
            if n > 0 then t:add(f.proof, p) end
            if not pinfo.visited then keyed[terminal] = n > 0 end
            info = info .. (n > 0 and " with proof" or "")
        elseif type == 4 and n >= 1 then
            t:add(f.reason, p(0, 1))
            if n > 1 then t:add(f.reason_text, p(1, n - 1)) end
            info = info .. " " .. (refuse_reasons[p(0, 1):uint()] or "?")
        elseif n > 0 then
            t:add(f.data, p)
        end
    end
    if sealed then
        local seal = frame(HEADER_SIZE + n, SEAL_SIZE)
        t:add(f.counter, seal(0, 8))
        t:add(f.tag, seal(8, 16))
        info = info .. " seal " .. seal(0, 8):uint64():tonumber()
    end
    pinfo.cols.info = info
    return tvb:len()
end

local encaps = wtap_encaps or wtap
DissectorTable.get("wtap_encap"):add(encaps.USER0, zelvar)
