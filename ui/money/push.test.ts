import { beforeAll, describe, expect, it } from "vitest";
import { localDb } from "../data/localDb";
import { resetConnectionForTests } from "../data/connection";
import { createSqlTestBinding } from "../data/sqlTestBinding";
import { installTestShell } from "../data/testShell";
import { demoServerAvailable } from "../server/demoServerForTests";
import { useDemoShell } from "../server/demoShellForTests";
import { queueBatch } from "./outboxForTests";

let api: typeof import("../server/apiClient");
let sync: typeof import("../server/sync");
let inFlight: typeof import("./inFlight");
let stamp = 1800000000000;

describe.skipIf(!demoServerAvailable)(
  "outbox push and payment replay against the demo server",
  () => {
    const shell = useDemoShell();
    const postsTo = shell.postsTo;
    let server: typeof shell.server;

    beforeAll(async () => {
      server = shell.server;
      api = await import("../server/apiClient");
      sync = await import("../server/sync");
      inFlight = await import("./inFlight");
    });

    it("keeps a batch whose reply lacks success, silently", async () => {
      const id = await queueBatch(1);
      await server.fault({
        path: "/api/billing/orders",
        method: "POST",
        count: 1,
        mode: "status",
        status: 200,
        body: { order: { id: 99 } },
      });
      await sync.pushPendingOrders();
      expect((await localDb.getUnsyncedOrders()).map((o) => o.local_id)).toEqual([id]);
      expect(console.error).not.toHaveBeenCalled();
    });

    it("sends the live post's body with local_id: no table for a takeaway, an erased note as typed", async () => {
      const id = await queueBatch(null, 5, "");
      await sync.pushPendingOrders();
      const [post] = await postsTo("/api/billing/orders");
      expect(JSON.parse(post.body)).toEqual({
        order_type: "takeaway",
        items: [{ item_id: 5, quantity: 2, special_instructions: "" }],
        local_id: id,
        installation_id: await localDb.getInstallationId(),
      });
      expect(await localDb.getUnsyncedOrders()).toEqual([]);
    });

    it("a takeaway an earlier run left between its post and the answer is withdrawn, not sent", async () => {
      const id = await queueBatch(null, 5);
      // The earlier run's post reached the server; the program ended before the answer.
      const request = {
        order_type: "takeaway",
        items: [{ item_id: 5, quantity: 2 }],
        local_id: id,
      };
      await api.apiClient.post("/billing/orders", {
        ...request,
        installation_id: await localDb.getInstallationId(),
      });
      shell.sql.database().run("UPDATE orders SET created_at = '2020-01-01 09:00:00'");

      await sync.pushPendingOrders();
      const made = (await server.state()).orders.filter((o) => o.local_id === id);
      expect(made.map((o) => o.status)).toEqual(["cancelled"]);
      expect(await localDb.getUnsyncedOrders()).toEqual([]);
      expect(await localDb.getWithdrawnOrders()).toEqual([]);
    });

    it("two tills pushing the same local_id each keep their batch; a repeat gets the first order", async () => {
      const sameMillisecond = `offline-${stamp++}`;
      const confirmAndPush = async () => {
        await localDb.saveOrder(
          { local_id: sameMillisecond, table_id: 3, total_amount: 100, order_type: "dine_in" },
          [{ item_id: 5, quantity: 2, price: 50 }],
        );
        await sync.pushPendingOrders();
      };
      await confirmAndPush();
      const otherTill = await createSqlTestBinding();
      installTestShell({ ...shell.handlers, ...otherTill.handlers });
      resetConnectionForTests();
      try {
        await confirmAndPush();
        const orders = (await server.state()).orders.filter((o) => o.local_id === sameMillisecond);
        expect(orders).toHaveLength(2);
        expect(new Set(orders.map((o) => o.installation_id)).size).toBe(2);
        expect(orders[1].installation_id).toBe(await localDb.getInstallationId());

        // The second till's reply was lost: its batch goes again and is answered with its order.
        otherTill.database().run("UPDATE orders SET synced = 0, server_id = NULL");
        await sync.pushPendingOrders();
        expect(otherTill.database().exec("SELECT synced, server_id FROM orders")[0].values).toEqual(
          [[1, orders[1].id]],
        );
        expect((await server.state()).orders).toHaveLength(2);
      } finally {
        installTestShell({ ...shell.handlers, ...shell.sql.handlers });
        resetConnectionForTests();
      }
    });

    it("replays a payment only after its table's batches are in, in the same run", async () => {
      const batch = await queueBatch(2);
      await localDb.savePendingPayment({
        table_id: 2,
        payment_method: "cash",
        amount_paid: 500,
        grand_total: 252,
        notes: "Offline — Table T-02",
        idempotency_key: "k-table-2",
        order_ids: [],
        local_ids: [batch],
      });
      await localDb.markOrdersPaidOfflineForTable(2, [batch]);
      await server.fault({ path: "/api/billing/orders", method: "POST", count: 1, mode: "status" });
      await sync.pushPendingOrders();
      expect(await postsTo("/api/billing/tables/2/process-bill")).toEqual([]);
      expect((await localDb.getUnsyncedPendingPayments()).length).toBe(1);

      await sync.pushPendingOrders();
      const log = (await server.requests()).map((r) => `${r.method} ${r.path}`);
      expect(log.slice(-2)).toEqual([
        "POST /api/billing/orders",
        "POST /api/billing/tables/2/process-bill",
      ]);
      expect(await localDb.getUnsyncedPendingPayments()).toEqual([]);
      const [replay] = await postsTo("/api/billing/tables/2/process-bill");
      expect(JSON.parse(replay.body)).toEqual({
        payment_method: "cash",
        amount_paid: 500,
        notes: "Offline — Table T-02",
        order_ids: [],
        local_ids: [batch],
        installation_id: await localDb.getInstallationId(),
        amount_due: 252,
        idempotency_key: "k-table-2",
      });
      const { orders, payments } = await server.state();
      expect(orders.map((o) => [o.local_id, o.status])).toEqual([[batch, "paid"]]);
      expect(payments.map((p) => p.amount_due)).toEqual([252]);
    });

    it("replays batches and a payment once the server answers again, with the network up all along", async () => {
      const table1 = await queueBatch(1);
      const table2 = await queueBatch(2);
      await localDb.savePendingPayment({
        table_id: 2,
        payment_method: "cash",
        amount_paid: 300,
        grand_total: 252,
        idempotency_key: "k-back-2",
        order_ids: [],
        local_ids: [table2],
      });
      await localDb.markOrdersPaidOfflineForTable(2, [table2]);
      await server.fault({ path: "/api/*", mode: "close", count: -1 });
      // The board's reload fails while the server is down: nothing is sent.
      await expect(api.apiClient.get("/billing/tables")).rejects.toBeDefined();
      await server.control("DELETE", "/__test/faults");
      expect((await server.state()).orders).toEqual([]);

      // The next reload reaches it: the outbox and the queue follow without a press or an event.
      await api.apiClient.get("/billing/tables");
      const deadline = Date.now() + 15000;
      while ((await localDb.getUnsyncedPendingPayments()).length > 0 && Date.now() < deadline) {
        await new Promise((resolve) => setTimeout(resolve, 100));
      }
      expect(await localDb.getUnsyncedOrders()).toEqual([]);
      expect(await localDb.getUnsyncedPendingPayments()).toEqual([]);
      const { orders, payments } = await server.state();
      expect(orders.map((o) => o.local_id).sort()).toEqual([table1, table2].sort());
      expect(payments).toHaveLength(1);
      // A reply while the server was reachable all along starts nothing.
      const before = (await server.requests()).length;
      await api.apiClient.get("/billing/tables");
      await new Promise((resolve) => setTimeout(resolve, 500));
      expect((await server.requests()).length).toBe(before + 1);
    });

    it("keeps a refused payment, marked refused with the server's reason, and sends it no more", async () => {
      await localDb.savePendingPayment({
        table_id: 3,
        payment_method: "card",
        amount_paid: 10,
        grand_total: 10,
        idempotency_key: "k-table-3",
        order_ids: [999],
        local_ids: [],
      });
      for (let run = 0; run < 2; run++) await sync.tryProcessPendingPayments();
      expect(await localDb.getUnsyncedPendingPayments()).toEqual([]);
      expect(await postsTo("/api/billing/tables/3/process-bill")).toHaveLength(1);
      const [refused] = await localDb.getUnseenRefusals();
      expect(refused).toMatchObject({ table_id: 3, grand_total: 10, amount_paid: 10 });
      expect(refused.refusal).toMatch(/Nothing was settled\.$/);
      expect(console.error).toHaveBeenCalledWith(
        expect.stringMatching(/^Pending payment \d+ was refused: .*Nothing was settled\.$/),
      );
      expect((await server.state()).payments).toEqual([]);
    });

    it("sends empty notes as the offline-sync text and a discount only when above 0", async () => {
      await api.apiClient.post("/billing/orders", {
        table_id: 4,
        order_type: "dine_in",
        items: [{ item_id: 5, quantity: 1 }],
      });
      await localDb.savePendingPayment({
        table_id: 4,
        payment_method: "online",
        amount_paid: 300,
        grand_total: 300,
        notes: "",
        customer_name: "Asha",
        customer_phone: "",
        discount_amount: 0,
        discount_type: "percentage",
        idempotency_key: "k-table-4",
        order_ids: [1],
        local_ids: [],
      });
      await sync.tryProcessPendingPayments();
      const [replay] = await postsTo("/api/billing/tables/4/process-bill");
      expect(JSON.parse(replay.body)).toEqual({
        payment_method: "online",
        amount_paid: 300,
        notes: "Corvane offline sync",
        customer_name: "Asha",
        order_ids: [1],
        local_ids: [],
        amount_due: 300,
        idempotency_key: "k-table-4",
      });
    });

    it("overlapping runs post each batch exactly once", async () => {
      const ids = [await queueBatch(1), await queueBatch(2), await queueBatch(null)];
      await server.fault({
        path: "/api/billing/orders",
        method: "POST",
        count: -1,
        mode: "delay",
        delay_ms: 50,
      });
      await Promise.all([
        sync.syncData(),
        sync.syncData(),
        sync.pushPendingOrders(),
        sync.syncData(),
      ]);
      const posted = (await postsTo("/api/billing/orders")).map((r) => JSON.parse(r.body).local_id);
      expect(posted.sort()).toEqual([...ids].sort());
      expect((await server.state()).orders.length).toBe(3);
      expect(await localDb.getUnsyncedOrders()).toEqual([]);
    });

    it("a push called while one runs resolves only after a batch saved meanwhile is posted", async () => {
      const first = await queueBatch(1);
      await server.fault({
        path: "/api/billing/orders",
        method: "POST",
        count: 1,
        mode: "delay",
        delay_ms: 300,
      });
      const running = sync.pushPendingOrders();
      // The running push has read the outbox once its post has reached the server.
      for (let i = 0; i < 100 && (await postsTo("/api/billing/orders")).length === 0; i++) {
        await new Promise((r) => setTimeout(r, 10));
      }
      const second = await queueBatch(2);
      await sync.pushPendingOrders();
      const onServer = (await server.state()).orders.map((o) => o.local_id);
      expect(onServer.sort()).toEqual([first, second].sort());
      expect(await localDb.getUnsyncedOrders()).toEqual([]);
      await running;
      expect((await postsTo("/api/billing/orders")).length).toBe(2);
    });

    it("a batch whose reply was lost reaches the server once", async () => {
      const id = await queueBatch(1);
      await server.fault({
        path: "/api/billing/orders",
        method: "POST",
        count: 1,
        mode: "drop_reply",
      });
      await sync.pushPendingOrders();
      expect(console.error).toHaveBeenCalledWith(`Failed to push order ${id}:`, expect.anything());
      expect((await localDb.getUnsyncedOrders()).length).toBe(1);
      await sync.pushPendingOrders();
      expect(await localDb.getUnsyncedOrders()).toEqual([]);
      const posts = await postsTo("/api/billing/orders");
      expect(posts.map((r) => JSON.parse(r.body).local_id)).toEqual([id, id]);
      expect((await server.state()).orders.filter((o) => o.local_id === id).length).toBe(1);
      expect((await server.state()).orders.length).toBe(1);
    });

    it("leaves a batch under live submission to its submitter", async () => {
      const id = await queueBatch(1);
      inFlight.markInFlight(id);
      await sync.pushPendingOrders();
      expect(await postsTo("/api/billing/orders")).toEqual([]);
      inFlight.clearInFlight(id);
      await sync.pushPendingOrders();
      expect((await postsTo("/api/billing/orders")).length).toBe(1);
    });
  },
);
